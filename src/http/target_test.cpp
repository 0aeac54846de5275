/*
 * Checks SplitTarget and PercentDecode against tables of inputs, where a row holds the expected
 * return value and, for success, the expected output. Failure messages carry the input, which
 * identifies the row.
 */
#include "http/target.h"

#include <gtest/gtest.h>

namespace norrin::http {
namespace {

TEST(SplitTarget, AcceptedFormsAndRefusals) {
  struct Case {
    const char* method;
    const char* target;
    bool ok;
    const char* path;
    const char* query;
  };
  // Both hex cases decode in "/a%2Fb%2e%2E", and the resulting dots are not resolved: the path is
  // "/a/b..".
  const Case cases[] = {
      {"GET", "/", true, "/", ""},
      {"GET", "/api/v1/specs?q=a%20b&x", true, "/api/v1/specs", "q=a%20b&x"},
      {"GET", "/a%2Fb%2e%2E", true, "/a/b..", ""},
      {"GET", "/a+b", true, "/a+b", ""},  // '+' is a space only in a query
      {"GET", "http://host:8080/x?y=1", true, "/x", "y=1"},
      {"GET", "HTTPS://host", true, "/", ""},
      {"GET", "http://host?y=1", true, "/", "y=1"},
      {"OPTIONS", "*", true, "*", ""},
      {"GET", "*", false, "", ""},
      {"GET", "", false, "", ""},
      {"POST", "api/v1/accessories", false, "", ""},
      {"GET", "host:443", false, "", ""},
      {"GET", "/%zz", false, "", ""},
      {"GET", "/%4", false, "", ""},
      {"GET", "/%", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string path, query;
    // A wrong return value ends the test here, while a wrong path or query lets the remaining rows
    // run.
    ASSERT_EQ(SplitTarget(c.method, c.target, path, query), c.ok) << c.method << " " << c.target;
    // A refused target can leave partial output, as "/%zz" leaves "/" in path, so nothing is
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(query, c.query) << c.target;
  }
}

TEST(PercentDecode, StrictAndFormModes) {
  struct Case {
    const char* in;
    Escapes mode;
    bool ok;
    const char* out;
  };
  // In "%G1%4", 'G' is no hex digit and "%4" ends too early, so form mode keeps both '%' as
  // written.
  const Case cases[] = {
      {"a%41%62+c", Escapes::kStrict, true, "aAb+c"},
      {"a%41%62+c", Escapes::kForm, true, "aAb c"},
      {"100%", Escapes::kForm, true, "100%"},
      {"%G1%4", Escapes::kForm, true, "%G1%4"},
      {"100%", Escapes::kStrict, false, ""},
      {"%e4%b8%ad", Escapes::kForm, true, "\xe4\xb8\xad"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(PercentDecode(c.in, out, c.mode), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace norrin::http
