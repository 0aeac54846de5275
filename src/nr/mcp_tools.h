// The tools nr offers over MCP: their names, titles, descriptions for a model, input and output
// schemas and annotations, and the short two-language summary of a plan that the user is shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "nr/plan.h"

namespace norrin::nr::mcp {

enum class ToolKind {
  kGuide,    // the guide text
  kQuery,    // a read-only command of nr
  kPreview,  // a write command of nr: a plan, nothing changes
  kApply,    // a plan sent through nr's apply
};

struct Tool {
  std::string_view name;
  std::string_view title;
  ToolKind kind;
  std::string_view command;  // nr's command word (queries and previews)
  bool takes_search = false;
  // Previews: the command needs a positive id, and the record its input decodes into.
  bool takes_id = false;
  const Shape* input = nullptr;
  // For queries whose answer is a list: the member the list is wrapped in.
  std::string_view list_member;
  std::string_view description;
};

const std::vector<Tool>& Tools();
const Tool* FindTool(std::string_view name);

// The tool's entry of a tools/list answer. with_output: the revision knows titles, output
// schemas and structured content (2025-06-18 and later).
void WriteTool(core::JsonWriter& w, const Tool& tool, bool with_output);

// What a plan will do, in Chinese and in English, from its operation, id and body.
struct Summary {
  std::string zh;
  std::string en;
  std::string Both() const { return zh + "\n" + en; }
};
Summary Summarize(const Plan& plan);

// The gist of the guide, sent as the server's instructions.
extern const std::string_view kInstructions;

}  // namespace norrin::nr::mcp
