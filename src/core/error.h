// Errors as values: a message plus, when it is or wraps one, the identity of a shared error value,
// so the one status mapping can recognise a not-found or conflict through any wrapping.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace norrin::core {

// A shared, named error value. Compared by address: each value is defined once below.
struct ErrorValue {
  const char* text;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, const ErrorValue* identity = nullptr)
      : message_(std::move(message)), identity_(identity) {}
  // The shared value itself.
  Error(const ErrorValue& value) : message_(value.text), identity_(&value) {}  // NOLINT

  const std::string& message() const { return message_; }
  const ErrorValue* identity() const { return identity_; }
  bool Is(const ErrorValue& value) const { return identity_ == &value; }

 private:
  std::string message_;
  const ErrorValue* identity_ = nullptr;
};

// "prefix: inner" keeping inner's identity, the usual wrapping of a failed step.
inline Error Wrap(std::string_view prefix, const Error& inner) {
  std::string msg(prefix);
  msg += ": ";
  msg += inner.message();
  return Error(std::move(msg), inner.identity());
}

// Wrap as a function object, for Result's map_error:
//   TRY_ASSIGN(auto tx, db_.Begin(ctx).map_error(WrapWith("开启新增耗材事务失败")));
// A prefix given as a temporary std::string is kept; any other text is viewed.
class WrapWith {
 public:
  explicit WrapWith(const char* prefix) : prefix_(prefix) {}
  explicit WrapWith(std::string_view prefix) : prefix_(prefix) {}
  explicit WrapWith(std::string&& prefix) : owned_(std::move(prefix)), prefix_(owned_) {}
  WrapWith(const WrapWith&) = delete;
  WrapWith& operator=(const WrapWith&) = delete;
  Error operator()(const Error& inner) const { return Wrap(prefix_, inner); }

 private:
  std::string owned_;
  std::string_view prefix_;
};

// value.text + suffix keeping the value's identity, e.g. "请求参数校验不通过：请填写有效清单".
inline Error WithDetail(const ErrorValue& value, std::string_view suffix) {
  std::string msg(value.text);
  msg += suffix;
  return Error(std::move(msg), &value);
}

// The shared error values, mapped centrally to HTTP statuses.
inline constexpr ErrorValue kErrValidation{"请求参数校验不通过"};
inline constexpr ErrorValue kErrSpecNotFound{"未找到对应耗材规格"};
inline constexpr ErrorValue kErrBatchNotFound{"未找到对应采购批次"};
inline constexpr ErrorValue kErrOptionNotFound{"未找到对应字典选项"};
inline constexpr ErrorValue kErrCatalogColorNotFound{"未找到对应色库颜色"};
inline constexpr ErrorValue kErrAccessoryNotFound{"未找到对应配件规格"};
inline constexpr ErrorValue kErrAccessoryBatchNotFound{"未找到对应配件采购记录"};
inline constexpr ErrorValue kErrBoxConflict{"入库冲突，请重新核对"};
inline constexpr ErrorValue kErrNoSealedSpool{"当前规格没有可拆封的未拆封库存"};
inline constexpr ErrorValue kErrNoSpoolInStock{"当前规格已无在库耗材可消耗"};
inline constexpr ErrorValue kErrUndoRefused{"库存已发生变化或操作已撤销，请刷新后查看"};
inline constexpr ErrorValue kErrNegativeAccessoryStock{"配件库存不能为负数"};
inline constexpr ErrorValue kErrDockerLanSwitch{
    "Docker / NAS 容器模式下请通过容器端口映射管理网络访问"};
// Not part of the status mapping; the catalogue handlers answer it with 400 themselves.
inline constexpr ErrorValue kErrInvalidCatalogSource{
    "同步源地址格式无效，仅支持 http:// 或 https:// 开头的 manifest.json 地址"};

}  // namespace norrin::core
