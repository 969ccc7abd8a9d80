// The normal form two spellings of one file come to on DOS: the canonical
// names FreeDOS and DOSBox give (60h) for the spellings they open as one
// file.
#include "dos/int21/dos_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace karvo::dos {
namespace {

CanonicalName name_of(const char* text) {
  CanonicalName name{};
  std::strncpy(name.data(), text, name.size() - 1);
  return name;
}

struct NormalFormCase {
  const char* canonical;
  const char* normal;

  friend void PrintTo(const NormalFormCase& c, std::ostream* out) {
    *out << "\"" << c.canonical << "\"";
  }
};

class NormalForm : public ::testing::TestWithParam<NormalFormCase> {};

TEST_P(NormalForm, IsTheNameDosOpens) {
  CanonicalName name = name_of(GetParam().canonical);
  to_normal_form(name);
  EXPECT_STREQ(name.data(), GetParam().normal);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, NormalForm,
    ::testing::Values(
        NormalFormCase{"C:\\D14\\OUT3", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14\\OUT3 ", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14\\OUT3  ", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14\\OUT3. ", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14\\OUT3.   ", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14\\OUT3.", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14 \\OUT3", "C:\\D14\\OUT3"},
        NormalFormCase{"C:\\D14.\\OUT3", "C:\\D14\\OUT3"},
        NormalFormCase{"c:\\d14\\out3", "C:\\D14\\OUT3"},
        NormalFormCase{"C:/CON", "C:\\CON"}, NormalFormCase{"C:\\", "C:\\"},
        NormalFormCase{"C:\\D14\\..\\OUT3", "C:\\D14\\..\\OUT3"},
        // A blank inside a name is part of it; a name and an extension are
        // cut before their trailing blanks go, as in an entry's fields.
        NormalFormCase{"C:\\D14\\OUT3 X", "C:\\D14\\OUT3 X"},
        NormalFormCase{"C:\\D14\\LONGNAME12.TXTX", "C:\\D14\\LONGNAME.TXT"},
        NormalFormCase{"C:\\D14\\AB.C  D", "C:\\D14\\AB.C"},
        NormalFormCase{"C:\\D14\\ABCDEFGH IJ.TXT", "C:\\D14\\ABCDEFGH.TXT"},
        NormalFormCase{"C:\\D14\\OUT3.TXT .", "C:\\D14\\OUT3.TXT"}));

TEST(LastPart, IsTheEntrysOwnName) {
  CanonicalName name = name_of("C:\\D14\\OUT3");
  EXPECT_TRUE(replace_last_part(name, "OUT3"));
  EXPECT_STREQ(name.data(), "C:\\D14\\OUT3");
  name = name_of("C:\\D14\\O?");
  EXPECT_TRUE(replace_last_part(name, "LONGNAME.TXT"));
  EXPECT_STREQ(name.data(), "C:\\D14\\LONGNAME.TXT");
  name = name_of("C:NUL");
  EXPECT_TRUE(replace_last_part(name, "NUL"));
  EXPECT_STREQ(name.data(), "C:NUL");
}

TEST(LastPart, ThatDoesNotFitLeavesTheName) {
  const std::string directory = "C:\\" + std::string(116, 'D') + "\\";
  CanonicalName name = name_of((directory + "OUT3").c_str());
  EXPECT_FALSE(replace_last_part(name, "LONGNAME.TXT"));
  EXPECT_EQ(name.data(), directory + "OUT3");
  EXPECT_TRUE(replace_last_part(name, "LONGNAM"));
  EXPECT_EQ(name.data(), directory + "LONGNAM");
}

TEST(Wildcard, NamesNoOneFile) {
  EXPECT_TRUE(has_wildcard(name_of("C:\\D14\\OUT?")));
  EXPECT_TRUE(has_wildcard(name_of("C:\\D14\\O*.*")));
  EXPECT_FALSE(has_wildcard(name_of("C:\\D14\\OUT3")));
}

}  // namespace
}  // namespace karvo::dos
