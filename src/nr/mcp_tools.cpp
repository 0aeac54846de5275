/*
 * Describes the tools to clients and plans to users. One constant table lists the tools; from the
 * kind, flags and input shape in a row, WriteTool derives the name, the strict input schema, the
 * output schema and the hints of its tools/list entry, while FindTool looks a row up by name for a
 * call. Summarize turns a plan into one sentence in Chinese and one in English, reading nothing
 * but the plan, so the same plan gives the same words each time. The table is not changed after it
 * is built, so pointers and references to its rows stay valid while the program runs. A new kind
 * of change has to be added in three places that must agree: the table, the operations in the plan
 * schema and the branches of Summarize.
 */
#include "nr/mcp_tools.h"

#include <cstdio>

#include "nr/json.h"
#include "nr/record.h"

namespace norrin::nr::mcp {

namespace json = boost::json;

namespace {

// Starts with a space because WriteTool appends it directly to the description of each preview
// tool; the rows below therefore leave this advice out.
constexpr std::string_view kPreviewNote =
    " Changes nothing: returns a plan in structuredContent.plan and a summary in Chinese and "
    "English. Show the summary to the user, and only if they agree pass the plan unchanged to "
    "apply_plan.";

// Each row gives, in order: name, title, kind, command, takes_search, takes_id, input shape, list
// member and description. The flags and the shape decide the input schema, so a description that
// speaks of search or id needs the matching flag. The order here is the order of an index-based
// check in the tests, which expect guide first and apply_plan at index 16.
const std::vector<Tool> kTools = {
    {"guide", "Read the Norrin guide", ToolKind::kGuide, "", false, false, nullptr, "",
     "The full guide for assistants (Markdown): the stock model, the preview-and-apply rule, every "
     "command and its input fields, and the server's messages. Read it before the first change "
     "you make for the user."},
    {"status", "Check the connection", ToolKind::kQuery, "status", false, false, nullptr, "",
     "Whether Norrin answers on this computer and nr's key is valid. Returns the server's health "
     "record. Use it when another tool fails to reach the server."},
    {"filaments", "List filaments", ToolKind::kQuery, "filaments", true, false, nullptr, "",
     "The filament specs (brand, material, series, colour) and their purchase batches with spool "
     "counts (unopened, opened, used up). search keeps specs whose fields contain every "
     "space-separated term, and their batches. Use it to answer what filament the user has and "
     "to find a spec id for preview_open, preview_deplete or preview_purchase."},
    {"accessories", "List accessories", ToolKind::kQuery, "accessories", true, false, nullptr,
     "items",
     "The accessory items (screws, inserts, nozzles...) with quantity, low-stock threshold, size "
     "and location, in structuredContent.items. search matches name, category, size, finish, "
     "location and notes (m3x10 also finds M3 × 10). Use it to find an item id for "
     "preview_restock or preview_adjust."},
    {"catalog", "Search the colour catalogue", ToolKind::kQuery, "catalog", true, false, nullptr,
     "colors",
     "The makers' official colours (brand, material, series, name, code, hex) that are visible, "
     "in structuredContent.colors. Use it to fill brand, series, color_name, official_code and "
     "color_hex of preview_filament_add with a real colour instead of guessing. Always give a "
     "search (brand, material and colour words): the whole catalogue holds thousands of colours."},
    {"purchases", "List purchases", ToolKind::kQuery, "purchases", false, false, nullptr, "",
     "Every purchase: filament batches, accessory purchases and box imports. Use it for questions "
     "about what was bought, when, where and for how much."},
    {"stats", "Stock figures", ToolKind::kQuery, "stats", false, false, nullptr, "",
     "Spools in stock, number of accessories, the accessories to reorder (quantity at or below "
     "the threshold), money spent and how many purchases lack a price."},
    {"backup", "Export a backup", ToolKind::kQuery, "backup", false, false, nullptr, "",
     "The whole store as one JSON object, the same data as the web page's export: the filament "
     "specs, batches and options, the accessory items, purchases, boxes and stock history, with "
     "schema_version and exported_at. Use it when the user asks for a backup or an export, and "
     "give it to them to save; it changes nothing."},
    {"preview_open", "Preview opening a spool", ToolKind::kPreview, "open", false, true, nullptr,
     "",
     "Plan to open one unopened spool of filament spec id (it becomes an opened spool)."},
    {"preview_deplete", "Preview using up a spool", ToolKind::kPreview, "deplete", false, true,
     nullptr, "", "Plan to mark one opened spool of filament spec id as used up."},
    {"preview_box", "Preview a box import", ToolKind::kPreview, "box", false, false, &kBoxInput,
     "",
     "Plan to book a box of assorted parts from one order: input.lines lists the sizes and "
     "counts (one per line, e.g. \"M3×10 50\"); name, category, unit, total_price and the other "
     "fields describe the box. The server matches the lines to items and returns the rows."},
    {"preview_accessory_add", "Preview a new accessory", ToolKind::kPreview, "accessory-add",
     false, false, &kCreateAccessoryRequest, "",
     "Plan to add a new accessory item with its starting quantity; with record_purchase true also "
     "its first purchase (purchase_quantity, total_price). category and name are required."},
    {"preview_restock", "Preview a restock", ToolKind::kPreview, "restock", false, false,
     &kAddAccessoryBatchRequest, "",
     "Plan to record a purchase of an existing accessory item (input.item_id, input.quantity, "
     "optional total_price, purchase_date, channel); its quantity goes up by that amount."},
    {"preview_adjust", "Preview a stock count", ToolKind::kPreview, "adjust", false, true,
     &kAdjustAccessoryStockRequest, "",
     "Plan to correct the quantity of accessory item id: input {\"mode\":\"set\",\"quantity\":N} "
     "after counting, or {\"mode\":\"delta\",\"delta\":-2} for parts taken or found."},
    {"preview_filament_add", "Preview a new filament", ToolKind::kPreview, "filament-add", false,
     false, &kCreateFilamentRequest, "",
     "Plan to add a filament spec with its first purchase batch: brand, material, color_name, "
     "color_hex and quantity (spools) are required; take the colour from the catalog tool when "
     "it lists it."},
    {"preview_purchase", "Preview a filament purchase", ToolKind::kPreview, "purchase", false,
     false, &kAddBatchRequest, "",
     "Plan to record another purchase batch of an existing filament spec (input.spec_id, "
     "input.quantity in spools, optional unit_price, purchase_date, channel)."},
    {"apply_plan", "Apply a previewed plan", ToolKind::kApply, "", false, false, nullptr, "",
     "Applies one plan exactly as a preview tool returned it, once. If this client can ask the "
     "user, Norrin asks them to confirm first and applies only on their yes. Otherwise show the "
     "plan's summary to the user and call this only after they agreed. It is refused when the "
     "plan was changed, belongs to another server run, was applied before, or the stock changed "
     "since the preview: then preview again and show the new plan."},
};

// Declared ahead because the two writers call each other: a shape writes its members, and a member
// that is an object or a list writes a shape.
void WriteKindSchema(core::JsonWriter& w, const Member& m);

// Turns a record's shape into an object schema that allows no other members. It writes no required
// list, so a client learns which fields are needed from the tool's description. The recursion ends
// at plain members, so a shape must not contain itself.
void WriteShapeSchema(core::JsonWriter& w, const Shape& shape) {
  w.BeginObject().Field("type", "object").Key("properties").BeginObject();
  for (const Member& m : shape.members) {
    w.Key(m.key);
    WriteKindSchema(w, m);
  }
  w.EndObject().Field("additionalProperties", false).EndObject();
}

// Writes exactly one schema value for a member whose key the caller has just written. A new Kind
// needs a case here, or that key would be left without a value.
void WriteKindSchema(core::JsonWriter& w, const Member& m) {
  // Gives a type list such as {"type":["number","null"]}, so that a client may send null for a
  // price it does not know instead of leaving the field out.
  auto nullable = [&](std::string_view type) {
    w.BeginObject().Key("type").BeginArray().String(type).String("null").EndArray().EndObject();
  };
  switch (m.kind) {
    case Kind::kString:
      w.BeginObject().Field("type", "string").EndObject();
      return;
    case Kind::kInt:
      w.BeginObject().Field("type", "integer").EndObject();
      return;
    case Kind::kNumber:
      w.BeginObject().Field("type", "number").EndObject();
      return;
    case Kind::kNullableNumber:
      nullable("number");
      return;
    case Kind::kNullableInt:
      nullable("integer");
      return;
    case Kind::kBool:
      w.BeginObject().Field("type", "boolean").EndObject();
      return;
    // The shape is dereferenced without a test, here and for lists, so a member of either kind
    // must have one set.
    case Kind::kObject:
      WriteShapeSchema(w, *m.shape);
      return;
    // A list is an array of objects: the shape describes one element, as with the lines of a
    // record, and not the array itself.
    case Kind::kList:
      w.BeginObject().Field("type", "array").Key("items");
      WriteShapeSchema(w, *m.shape);
      w.EndObject();
      return;
  }
}

// The lists of a backup, as `nr backup` writes them.
constexpr std::string_view kBackupLists[] = {
    "accessory_batches", "accessory_boxes", "accessory_items", "accessory_stock_boxes",
    "accessory_stock_events", "batches", "options", "specs"};

// The elements are declared as objects and no more. Their fields are left open, so the schema
// still holds when the server adds one to its records.
void WriteObjectList(core::JsonWriter& w, std::string_view key) {
  w.Key(key).BeginObject().Field("type", "array").Key("items").BeginObject().Field("type", "object");
  w.EndObject().EndObject();
}

// Belongs inside an object schema after its properties are closed. The names are not compared with
// the properties, so the two have to be kept alike by hand.
void WriteRequired(core::JsonWriter& w, std::initializer_list<std::string_view> keys) {
  w.Key("required").BeginArray();
  for (auto k : keys) w.String(k);
  w.EndArray();
}

// Used for the output of the previews and for the input of apply_plan, so what one returns is what
// the other accepts. The caller writes the key first.
void WritePlanSchema(core::JsonWriter& w) {
  w.BeginObject()
      .Field("type", "object")
      .Field("description", "A plan exactly as a preview tool returned it.")
      .Key("properties")
      .BeginObject();
  w.Key("target").BeginObject().Field("type", "string").EndObject();
  w.Key("operation").BeginObject().Field("type", "string").Key("enum").BeginArray();
  // The same eight strings as the commands of the preview rows above. A preview command missing
  // here would give plans that break this schema.
  for (const char* op : {"open", "deplete", "box", "accessory-add", "restock", "adjust",
                         "filament-add", "purchase"}) {
    w.String(op);
  }
  w.EndArray().EndObject();
  w.Key("id").BeginObject().Field("type", "integer").EndObject();
  // Left open because its fields depend on the operation: a purchase has spec_id and quantity, a
  // box has rows and total_qty.
  w.Key("body").BeginObject().Field("type", "object").EndObject();
  w.Key("snapshot").BeginObject().Field("type", "string").EndObject();
  w.Key("key").BeginObject().Field("type", "string").EndObject();
  w.Key("digest").BeginObject().Field("type", "string").EndObject();
  w.EndObject();
  // id, body and snapshot are not demanded, since not every operation has a use for them: a
  // restock names its item in the body, and opening a spool needs just the id.
  WriteRequired(w, {"target", "operation", "key", "digest"});
  w.Field("additionalProperties", false).EndObject();
}

// Writes its own key, unlike WritePlanSchema, so it has to be called while a properties object is
// open.
void WriteSummarySchema(core::JsonWriter& w) {
  w.Key("summary").BeginObject().Field("type", "object").Key("properties").BeginObject();
  w.Key("zh").BeginObject().Field("type", "string").EndObject();
  w.Key("en").BeginObject().Field("type", "string").EndObject();
  w.EndObject();
  WriteRequired(w, {"zh", "en"});
  w.EndObject();
}

// Builds the arguments schema from the flags in the row. For preview_adjust it holds id and input,
// both required; for status it has empty properties and no required list, which still forbids any
// argument.
void WriteInputSchema(core::JsonWriter& w, const Tool& t) {
  w.BeginObject().Field("type", "object").Key("properties").BeginObject();
  if (t.takes_search) {
    w.Key("search")
        .BeginObject()
        .Field("type", "string")
        .Field("description", "Space-separated terms that must all occur; empty lists everything.")
        .EndObject();
  }
  // Ids start at 1, so the schema already rules out 0. The description depends on the command
  // because adjust is the one id tool that means an accessory and not a filament spec.
  if (t.takes_id) {
    w.Key("id")
        .BeginObject()
        .Field("type", "integer")
        .Field("minimum", int64_t{1})
        .Field("description", t.command == "adjust" ? "The accessory item's id."
                                                    : "The filament spec's id.")
        .EndObject();
  }
  if (t.input != nullptr) {
    w.Key("input");
    WriteShapeSchema(w, *t.input);
  }
  if (t.kind == ToolKind::kApply) {
    w.Key("plan");
    WritePlanSchema(w);
  }
  w.EndObject();
  // The case with both id and input has to come before the single ones, or preview_adjust would
  // ask for its id alone. A search is left optional: without it the tool lists everything.
  if (t.kind == ToolKind::kApply) {
    WriteRequired(w, {"plan"});
  } else if (t.takes_id && t.input != nullptr) {
    WriteRequired(w, {"id", "input"});
  } else if (t.takes_id) {
    WriteRequired(w, {"id"});
  } else if (t.input != nullptr) {
    WriteRequired(w, {"input"});
  }
  w.Field("additionalProperties", false).EndObject();
}

// Describes the structured result for each kind of tool. A query that matches none of the
// branches, such as status, keeps the bare {"type":"object"}, which allows whatever members the
// server's answer has.
void WriteOutputSchema(core::JsonWriter& w, const Tool& t) {
  w.BeginObject().Field("type", "object");
  switch (t.kind) {
    case ToolKind::kGuide:
      w.Key("properties").BeginObject();
      w.Key("skill").BeginObject().Field("type", "string").EndObject();
      w.EndObject();
      WriteRequired(w, {"skill"});
      break;
    case ToolKind::kPreview:
      w.Key("properties").BeginObject().Key("plan");
      WritePlanSchema(w);
      WriteSummarySchema(w);
      w.EndObject();
      WriteRequired(w, {"plan", "summary"});
      break;
    case ToolKind::kApply:
      w.Key("properties").BeginObject();
      w.Key("applied").BeginObject().Field("type", "boolean").EndObject();
      // Has no type on purpose: the server's answer differs with the operation, and a schema
      // without a type accepts any JSON value.
      w.Key("result").BeginObject().Field("description", "The server's answer to the change.");
      w.EndObject();
      WriteSummarySchema(w);
      w.EndObject();
      WriteRequired(w, {"applied", "result", "summary"});
      break;
    case ToolKind::kQuery:
      // Tools with a list member return their list under that name, because structured content has
      // to be an object: the accessories array arrives as items.
      if (!t.list_member.empty()) {
        w.Key("properties").BeginObject();
        WriteObjectList(w, t.list_member);
        w.EndObject();
        WriteRequired(w, {t.list_member});
      } else if (t.command == "filaments") {
        w.Key("properties").BeginObject();
        WriteObjectList(w, "specs");
        WriteObjectList(w, "batches");
        w.EndObject();
        WriteRequired(w, {"specs", "batches"});
      } else if (t.command == "purchases") {
        w.Key("properties").BeginObject();
        WriteObjectList(w, "filament_batches");
        WriteObjectList(w, "accessory_batches");
        WriteObjectList(w, "accessory_boxes");
        w.EndObject();
        WriteRequired(w, {"filament_batches", "accessory_batches", "accessory_boxes"});
      } else if (t.command == "stats") {
        w.Key("properties").BeginObject();
        w.Key("in_stock_spools").BeginObject().Field("type", "integer").EndObject();
        w.Key("accessory_count").BeginObject().Field("type", "integer").EndObject();
        WriteObjectList(w, "reorder");
        w.Key("spend").BeginObject().Field("type", "number").EndObject();
        w.Key("missing_prices").BeginObject().Field("type", "integer").EndObject();
        w.EndObject();
        WriteRequired(w, {"in_stock_spools", "accessory_count", "reorder", "spend",
                          "missing_prices"});
      } else if (t.command == "backup") {
        w.Key("properties").BeginObject();
        w.Key("schema_version").BeginObject().Field("type", "integer").EndObject();
        w.Key("exported_at").BeginObject().Field("type", "string").EndObject();
        // Properties and required names both come from kBackupLists, so a list added there appears
        // in both.
        for (std::string_view list : kBackupLists) WriteObjectList(w, list);
        w.EndObject();
        // Written out here because WriteRequired takes a braced list of names and cannot be given
        // the array.
        w.Key("required").BeginArray().String("schema_version").String("exported_at");
        for (std::string_view list : kBackupLists) w.String(list);
        w.EndArray();
      }
      break;
  }
  w.EndObject();
}

// Reads the body of a plan, when it has one that is an object.
json::object BodyOf(const Plan& plan) {
  // A missing body, one that does not parse and one that is no object all become an empty object.
  // Summarize then still gives a sentence, with gaps where the values would be.
  if (plan.body.empty()) return {};
  auto v = Parse(plan.body);
  if (!v || !v->is_object()) return {};
  return std::move(v->get_object());
}

// Gives an empty string when the member is missing, null or of another type, so the sentence
// around it stays whole.
std::string Str(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A number as the user wrote it: integers plainly, others in their shortest form.
std::string Num(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  // A question mark shows the user that a number is missing, where a 0 would look like a real
  // quantity or price.
  if (v == nullptr || !(v->is_number())) return "?";
  return Encode(*v);
}

// An explicit null counts as not given, so a plan with "total_price":null gets no price in its
// summary instead of a question mark.
bool Has(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && !v->is_null();
}

// For operations whose target is the plan's own id. Restocks and purchases name theirs in the
// body, as item_id or spec_id, and do not use this.
std::string Id(const Plan& plan) { return "#" + std::to_string(plan.id); }

}  // namespace

const std::vector<Tool>& Tools() { return kTools; }

// Compares the full name, case included, and gives null when no row has it, so the caller must
// check before use; a call for delete_all ends that way.
const Tool* FindTool(std::string_view name) {
  for (const Tool& t : kTools) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Without with_output the entry fits the revision that has no output schema: that part is dropped
// and the title moves into the annotations, as the tests check for 2025-03-26.
void WriteTool(core::JsonWriter& w, const Tool& t, bool with_output) {
  const bool read_only = t.kind != ToolKind::kApply;
  // A copy, so that the note can be appended without changing the shared table row.
  std::string description(t.description);
  if (t.kind == ToolKind::kPreview) description += kPreviewNote;
  w.BeginObject().Field("name", t.name);
  if (with_output) w.Field("title", t.title);
  w.Field("description", description).Key("inputSchema");
  WriteInputSchema(w, t);
  if (with_output) {
    w.Key("outputSchema");
    WriteOutputSchema(w, t);
  }
  // Reads and previews touch nothing; an apply changes stock counts in place (an adjust may set
  // a count lower), so it is not merely additive; a plan goes through at most once.
  w.Key("annotations").BeginObject();
  if (!with_output) w.Field("title", t.title);
  // Only apply_plan is marked as writing, so it gets readOnlyHint false and destructiveHint true,
  // and each other tool gets the reverse.
  w.Field("readOnlyHint", read_only)
      .Field("destructiveHint", !read_only)
      .Field("idempotentHint", true)
      .Field("openWorldHint", false)
      .EndObject();
  w.EndObject();
}

// Picks the sentence by the plan's operation. The values come from the plan itself and not from
// the tool call that made it, so the user reads about what would be applied.
Summary Summarize(const Plan& plan) {
  const json::object body = BodyOf(plan);
  Summary s;
  const std::string& op = plan.operation;
  if (op == "open") {
    s.zh = "开封耗材规格 " + Id(plan) + " 的一卷未开封耗材";
    s.en = "Open one unopened spool of filament spec " + Id(plan);
  } else if (op == "deplete") {
    s.zh = "将耗材规格 " + Id(plan) + " 的一卷已开封耗材标记为用完";
    s.en = "Mark one opened spool of filament spec " + Id(plan) + " as used up";
  } else if (op == "box") {
    // The name is the user's own and sits in the nested input, while the rows and the total stand
    // beside it in the body. With the name Screws, 12 rows and a total_qty of 600 the result is:
    // Book the box "Screws": 12 sizes, 600 pieces in all.
    const json::value* input = body.if_contains("input");
    std::string name = input != nullptr && input->is_object() ? Str(input->get_object(), "name")
                                                              : std::string();
    const json::value* rows = body.if_contains("rows");
    std::string count = rows != nullptr && rows->is_array()
                            ? std::to_string(rows->get_array().size())
                            : std::string("?");
    s.zh = "整盒入库「" + name + "」：" + count + " 个规格，共 " + Num(body, "total_qty") + " 件";
    s.en = "Book the box \"" + name + "\": " + count + " sizes, " + Num(body, "total_qty") +
           " pieces in all";
  } else if (op == "accessory-add") {
    s.zh = "新增配件「" + Str(body, "name") + "」（" + Str(body, "category") + "），数量 " +
           Num(body, "quantity");
    s.en = "Add the accessory \"" + Str(body, "name") + "\" (" + Str(body, "category") +
           "), quantity " + Num(body, "quantity");
    // The type is tested before get_bool, which may be called only on a boolean. A missing or
    // false flag leaves the purchase out of the sentence.
    if (const json::value* rp = body.if_contains("record_purchase"); rp && rp->is_bool() &&
                                                                     rp->get_bool()) {
      // A purchase without a price is allowed, so it shows a dash; the question mark from Num
      // would suggest a fault in the plan.
      std::string price = Has(body, "total_price") ? Num(body, "total_price") : "—";
      s.zh += "，并记一笔采购（总价 " + price + "）";
      s.en += ", with a purchase (total " + price + ")";
    }
  } else if (op == "restock") {
    s.zh = "配件 #" + Num(body, "item_id") + " 补货 " + Num(body, "quantity");
    s.en = "Restock accessory #" + Num(body, "item_id") + " by " + Num(body, "quantity");
    if (Has(body, "total_price")) {
      s.zh += "，总价 " + Num(body, "total_price");
      s.en += ", total price " + Num(body, "total_price");
    }
  } else if (op == "adjust") {
    // Any mode other than "set" is worded as a change by delta. With id 7 and delta -2 this gives:
    // Change the stock of accessory #7 by -2.
    if (Str(body, "mode") == "set") {
      s.zh = "将配件 " + Id(plan) + " 的库存盘点为 " + Num(body, "quantity");
      s.en = "Set the stock of accessory " + Id(plan) + " to " + Num(body, "quantity");
    } else {
      s.zh = "配件 " + Id(plan) + " 的库存变动 " + Num(body, "delta");
      s.en = "Change the stock of accessory " + Id(plan) + " by " + Num(body, "delta");
    }
  } else if (op == "filament-add") {
    // The colour's hex value is shown beside its name, so the user can notice a wrong colour
    // before agreeing.
    std::string what = Str(body, "brand") + " " + Str(body, "material") + " " +
                       Str(body, "color_name") + " (" + Str(body, "color_hex") + ")";
    s.zh = "新增耗材 " + what + "，" + Num(body, "quantity") + " 卷";
    s.en = "Add the filament " + what + ", " + Num(body, "quantity") + " spools";
  } else if (op == "purchase") {
    s.zh = "为耗材规格 #" + Num(body, "spec_id") + " 记一笔采购：" + Num(body, "quantity") + " 卷";
    s.en = "Record a purchase of " + Num(body, "quantity") + " spools for filament spec #" +
           Num(body, "spec_id");
    // The price is added to both sentences or to neither, so the two languages tell the user the
    // same.
    if (Has(body, "unit_price")) {
      s.zh += "，单价 " + Num(body, "unit_price");
      s.en += " at " + Num(body, "unit_price") + " each";
    }
  } else {
    // An operation without a branch still gives a visible sentence with its name, so the user is
    // not shown an empty summary.
    s.zh = "未知操作 " + op;
    s.en = "Unknown operation " + op;
  }
  return s;
}

// Names preview_*, apply_plan and guide, so renaming a tool in the table means changing this text
// too. A const at namespace scope is private to its source file unless it was declared extern
// before, so other files can use it only through such a declaration.
const std::string_view kInstructions =
    "Norrin keeps the user's 3D-printing filament and accessory stock on this computer. Read "
    "with the query tools. Every change is two steps: a preview_* tool returns a plan and "
    "changes nothing; show its summary to the user, and only after their yes pass the plan "
    "unchanged to apply_plan (Norrin asks the user itself when this client supports "
    "elicitation). Never edit a plan; when apply_plan says the stock changed, preview again. "
    "Nothing can be deleted and no setting changed from here. Messages are Chinese; translate "
    "them for the user. If the server is unreachable or not paired, ask the user to open Norrin, "
    "switch AI access on in its settings and run `nr ai connect` once. The guide tool has the "
    "details.";

}  // namespace norrin::nr::mcp
