#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "rtl/number_format.h"

namespace qelvo::rtl {
namespace {

TEST(FormatFloat, ProgressPatternsWithBothSeparatorStyles) {
  const TFormatSettings english{",", "."};
  const TFormatSettings brazil{".", ","};
  struct Case {
    const char* pattern;
    double value;
    const char* en;
    const char* br;
  } cases[] = {
      {"###,###,##0", 1500, "1,500", "1.500"},
      {"###,###,##0", 10000, "10,000", "10.000"},
      {"###,###,##0", 0, "0", "0"},
      {"###,###,##0", 999.5, "1,000", "1.000"},  // half rounds away from zero
      {"###,###,##0", 1234567.49, "1,234,567", "1.234.567"},
      {"###,###,##0", 2097151.999, "2,097,152", "2.097.152"},
      {"###,###,##0", 0.4, "0", "0"},
      {"0.00 KB/s", 150, "150.00 KB/s", "150,00 KB/s"},
      {"0.00 KB/s", 0, "0.00 KB/s", "0,00 KB/s"},
      {"0.00 KB/s", 1234.005, "1234.01 KB/s", "1234,01 KB/s"},
      {"0.00 KB/s", 0.125, "0.13 KB/s", "0,13 KB/s"},
      {"0.00", -1.5, "-1.50", "-1,50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.pattern, c.value, english), c.en) << c.pattern << " " << c.value;
    EXPECT_EQ(FormatFloat(c.pattern, c.value, brazil), c.br) << c.pattern << " " << c.value;
  }
}

// Qt sets the C library's locale from the environment; under pt_BR its printf writes a
// decimal comma. The figures must come out with the caller's separators all the same.
// The C library's locale for one test, restored on every path.
class CLocale {
 public:
  CLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~CLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool Set(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

 private:
  std::string saved_;
};

TEST(FormatFloat, TheCLibraryLocaleDoesNotLeakIn) {
  CLocale locale;
  if (!locale.Set("pt_BR.UTF-8") && !locale.Set("Portuguese_Brazil.1252"))
    GTEST_SKIP() << "no Brazilian locale (scripts/install-deps makes pt_BR.UTF-8)";
  const TFormatSettings brazil{".", ","};
  const TFormatSettings english{",", "."};
  EXPECT_EQ(FormatFloat("###,###,##0", 96000 / 1024.0, brazil), "94");
  EXPECT_EQ(FormatFloat("###,###,##0", 1574912 / 1024.0, brazil), "1.538");
  EXPECT_EQ(FormatFloat("0.00 KB/s", 6000, brazil), "6000,00 KB/s");
  EXPECT_EQ(FormatFloat("0.00 KB/s", 2.675, english), "2.68 KB/s");
}

}  // namespace
}  // namespace qelvo::rtl
