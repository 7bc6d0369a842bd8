// The names the reports list modules under: a file without a module name gets one of its
// own, made from its path, and no two files share one.

#include "lib/report/lookup/module_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace torvane::report {
namespace {

TEST(ReportModuleName, FilesWithoutANameGetOneOfTheirOwn) {
  struct Case {
    std::string name;
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"django.db.models", "/w/django/db/models/__init__.py", "django.db.models"},
      {"__unknown__", "/w/django/bin/django-admin.py", "__unknown__.django.bin.django-admin.py"},
      {"__unknown__", "/w/django/conf/app_template/migrations/0001_initial.py",
       "__unknown__.django.conf.app_template.migrations.0001_initial.py"},
      // The stub beside a script is another file.
      {"__unknown__", "/w/django/bin/django-admin.pyi", "__unknown__.django.bin.django-admin.pyi"},
      {"__unknown__", "/w/./scripts/../tools/run.py", "__unknown__.tools.run.py"},
      {"__unknown__", "/elsewhere/run.py", "__unknown__.elsewhere.run.py"},
      {"__unknown__", "setup.py", "__unknown__.setup.py"},
  };
  std::set<std::string> seen;
  for (const Case &c : cases) {
    const std::string shown =
        report_module_name(ModuleName::from_str(c.name), ModulePath::filesystem(c.path), "/w");
    EXPECT_EQ(shown, c.shown) << c.path;
    EXPECT_TRUE(seen.insert(shown).second) << shown;
  }
  // Without a working directory the whole path names the file.
  EXPECT_EQ(report_module_name(ModuleName::from_str("__unknown__"),
                               ModulePath::filesystem("/w/a.py"), ""),
            "__unknown__.w.a.py");
}

} // namespace
} // namespace torvane::report
