// Request-target decoding: the one percent-decoder (paths, query values and the test client use
// it alike) and the split of a target into the routed path and the raw query, refusing the target
// forms this server does not serve.
#pragma once

#include <string>
#include <string_view>

namespace norrin::http {

enum class Escapes {
  kStrict,  // a broken "%XX" fails the whole text (paths)
  kForm,    // '+' is a space and a broken escape is kept as written (query components)
};

// Decodes "%XX" escapes of in into out; false only for a broken escape in strict mode.
bool PercentDecode(std::string_view in, std::string& out, Escapes mode);

// Splits target into the decoded path and the raw query text. Accepted: origin form ("/a?b"),
// absolute form ("http://host/a", only its path counts) and "*" for OPTIONS. Refused (false):
// anything else, such as "api/v1/x" or an authority ("host:443"), and broken escapes.
bool SplitTarget(std::string_view method, std::string_view target, std::string& path,
                 std::string& query);

}  // namespace norrin::http
