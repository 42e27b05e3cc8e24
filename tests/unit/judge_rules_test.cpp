// Output comparison, comment blanking, advice rules and the small text helpers of the judge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/json.h"
#include "judge/judge_internal.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

// Reads in binary so line endings reach the parser unchanged; false only when the file cannot be
// opened.
bool read_text(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Takes ownership of a malloc'd string, copies it and frees it; null becomes "".
std::string take(char* p) {
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// The table is shared with the page's tests: one meaning of "equal" on both sides.
TEST(OutputsMatch, TokensAndNumbers) {
  std::string text;
  // equality.json lists rows of actual, expected and two booleans: the answer for a plain token
  // comparison and the answer with float tolerance.
  ASSERT_TRUE(read_text(std::string(TAVRIN_SOURCE_DIR) + "/tests/fixtures/equality.json", &text));
  json_doc doc;
  ASSERT_EQ(json_parse(&doc, text.c_str()), 1);
  const int list = j_get(&doc, 0, "cases");
  ASSERT_GE(list, 0);
  ASSERT_EQ(doc.tokens[list].type, 'a');
  int row = list + 1;
  // Same element walk as in the pipeline test: first row after the array token, the next through
  // next.
  for (int k = 0; k < doc.tokens[list].size; ++k, row = doc.tokens[row].next) {
    const std::string actual = take(j_str(&doc, j_get(&doc, row, "actual")));
    const std::string expected = take(j_str(&doc, j_get(&doc, row, "expected")));
    const std::string tokens = take(j_raw(&doc, j_get(&doc, row, "tokens")));
    const std::string floats = take(j_raw(&doc, j_get(&doc, row, "float")));
    // The flags are read raw and must be literally true or false, so a typo in the table fails
    // loudly instead of counting as false.
    ASSERT_TRUE((tokens == "true" || tokens == "false") && (floats == "true" || floats == "false")) << "case " << k;
    // The third argument of outputs_match chooses between token and float comparison; it returns 1
    // on a match and 0 otherwise.
    EXPECT_EQ(outputs_match(actual.c_str(), expected.c_str(), false), tokens == "true" ? 1 : 0) << actual << " | " << expected;
    EXPECT_EQ(outputs_match(actual.c_str(), expected.c_str(), true), floats == "true" ? 1 : 0) << actual << " | " << expected;
  }
}

// without_comments keeps the length and every LF, turning only comment bytes into spaces, so
// offsets in the result still match the source. Strings and character literals, escapes included,
// are left alone. An unclosed comment is blanked to the end, and an unclosed string is kept.
TEST(WithoutComments, BlanksCommentsOnly) {
  struct row {
    const char* code;
    const char* plain;
  };
  const row rows[] = {
      {"a/*x*/b", "a     b"},
      {"// c\nx", "    \nx"},
      {"s = \"//\"; t", "s = \"//\"; t"},
      {"c = '\"'; /* q */", "c = '\"';        "},
      {"/*/ x */y", "        y"},
      {"/* a\r\nb */", "     \n    "},  // CR blanked, LF kept
      {"/* open\nend", "       \n   "},
      {"\"open /* str", "\"open /* str"},
      {"'\\'' // x", "'\\''     "},
      {"\"a\\\"b\" /**/", "\"a\\\"b\"     "},
      {"// line \\\nnext", "         \nnext"},  // a backslash does not continue the comment
      {"x\\", "x\\"},
      {"\"\\", "\"\\"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(take(without_comments(r.code)), r.plain) << r.code;
}

// log_text writes at most size - 1 bytes plus a terminator. Tab, CR and LF become spaces, other
// control bytes including 0x7f become '.', and bytes of a multi-byte character are left out: "ab"
// plus one Chinese character gives "ab". 500 a's with size 180 give 179.
TEST(LogText, ExcerptsOneLine) {
  struct row {
    std::string text;
    size_t size;
    std::string excerpt;
  };
  const row rows[] = {
      {"1\t2\r\n3", 180, "1 2  3"},
      {"x\x01y\x7f", 180, "x.y."},
      {std::string(500, 'a'), 180, std::string(179, 'a')},
      {"ab\xe4\xb8\xad", 180, "ab"},
      {"\xe4\xb8\xad\xe6\x96\x87", 180, ""},
      {"abcdef", 4, "abc"},
      {"abc", 1, ""},
      {"", 180, ""},
  };
  for (const row& r : rows) {
    // One byte longer than size and filled with '#', so any byte log_text leaves unwritten before
    // its terminator would show in the result.
    std::vector<char> buf(r.size + 1, '#');
    log_text(buf.data(), r.size, r.text.c_str());
    EXPECT_EQ(std::string(buf.data()), r.excerpt) << r.text;
  }
  char buf[8];
  // A null text still writes an empty string.
  log_text(buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "");
}

// Each test gets its own file in the platform temp folder, named with the process id and deleted
// afterwards. cap writes the exact bytes and reads them back through capture, which sets *nul when
// it meets a NUL byte.
class CaptureTest : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    path = plat::temp_dir() + plat::path_sep + "tav-capture-" +
           std::to_string(plat::process_id()) + ".txt";
  }
  void TearDown() override { plat::file_delete(path); }
  std::string cap(const std::string& bytes, int* nul) {
    EXPECT_TRUE(plat::file_write(path, bytes));
    return take(capture(path, nul));
  }
};

TEST_F(CaptureTest, ReadsBackUtf8) {
  struct row {
    std::string bytes;
    std::string text;
    int nul;
  };
  const std::string zhong = "\xe4\xb8\xad";  // one Chinese character in UTF-8
  // capture keeps at most 65536 bytes: 65537 x's come back as 65536. 65535 x's plus a three-byte
  // character make 65538 bytes, and the cap cuts the character after its first byte, so the whole
  // character is dropped and 65535 bytes remain.
  const row rows[] = {
      {"", "", 0},
      {std::string("a\0b", 3), "a?b", 1},
      {"plain\n", "plain\n", 0},
      {zhong, zhong, 0},
      {std::string(65536, 'x'), std::string(65536, 'x'), 0},
      {std::string(65537, 'x'), std::string(65536, 'x'), 0},
      // The cap cuts the last character: it is dropped, the rest stays as it was.
      {std::string(65535, 'x') + zhong, std::string(65535, 'x'), 0},
  };
  for (const row& r : rows) {
    // Starts at 7 so each row shows that capture writes nul every time, 0 included.
    int nul = 7;
    EXPECT_EQ(cap(r.bytes, &nul), r.text) << r.bytes.size();
    EXPECT_EQ(nul, r.nul) << r.bytes.size();
  }
  // The same character as a Chinese console prints it. On Windows the fallback is the ANSI
  // code page, which is 936 only on a Chinese system.
  if (plat::path_sep == '/') {
    EXPECT_EQ(cap("\xd6\xd0", nullptr), zhong);
  }
  // A null nul pointer is accepted.
  EXPECT_EQ(cap("x", nullptr), "x");
  plat::file_delete(path);
  // A file that is gone reads back as an empty string, not null.
  EXPECT_EQ(take(capture(path, nullptr)), "");
}

TEST_F(CaptureTest, FileWriteKeepsBytes) {
  // The judge's own file_write returns 1 or 0 and keeps CR LF as written; an empty text still
  // makes an empty file.
  ASSERT_EQ(file_write(path, "a\r\nb\n"), 1);
  EXPECT_EQ(plat::file_read_all(path, 100), std::optional<std::string>("a\r\nb\n"));
  ASSERT_EQ(file_write(path, ""), 1);
  EXPECT_EQ(plat::file_read_all(path, 100), std::optional<std::string>(""));
  // A path under a regular file cannot be created, so the write reports 0.
  EXPECT_EQ(file_write(path + plat::path_sep + "x", "a"), 0);
}

// ---- advice ----

struct advice_list {
  text_buffer b{};
  int count = 0;
  // Owns the buffer that advice appends to.
  ~advice_list() { b_free(&b); }
  // Finds each "title":" marker, nine bytes long, and takes the text up to the next quote.
  std::string titles() const {  // the titles in order, one per line
    std::string all = b.data ? b.data : "", out;
    for (size_t at = all.find("\"title\":\""); at != std::string::npos;
         at = all.find("\"title\":\"", at + 1)) {
      size_t start = at + 9;
      out += all.substr(start, all.find('"', start) - start) + "\n";
    }
    return out;
  }
};

// advice appends one object per call with keys level, title and detail in that order, separated by
// a comma, with JSON escaping: the quote is escaped and '/' is not. count goes up by one per call.
TEST(Advice, ObjectsInKeyOrder) {
  advice_list l;
  advice(&l.b, &l.count, "tip", "T\"1", "d/");
  advice(&l.b, &l.count, "warning", "T2", "d2");
  EXPECT_EQ(std::string(l.b.data),
            "{\"level\":\"tip\",\"title\":\"T\\\"1\",\"detail\":\"d/\"},"
            "{\"level\":\"warning\",\"title\":\"T2\",\"detail\":\"d2\"}");
  EXPECT_EQ(l.count, 2);
}

TEST(Advice, CompileFailureRules) {
  struct row {
    bool cpp;
    run_result r;
    const char* diagnostics;
    const char* code;
    const char* detail_part;
    bool cpp_tip;
  };
  const char* iostream = "#include <iostream>\nint main(){}";
  const char* killed_as =
      "gcc: internal compiler error: File size limit exceeded signal terminated program as\n";
  const char* ld_big = "/usr/bin/ld: final link failed: File too large\ncollect2: error: ld returned 1";
  const char* as_full =
      "a.s: Assembler messages:\na.s: Fatal error: can't write 4 bytes to section .data of "
      "a.o: 'No space left on device'\n";
  const char* syntax = "a.c:1:12: error: expected ';' before '}' token\n";
  // The compile title always comes first. The C++ tip is added only when compiling as C and the
  // code, with comments blanked, still shows a C++ sign: "std::" inside a string counts, "struct
  // classic" is no class. A timed-out C compile (20001) reports 20 seconds, a C++ one (30001)
  // reports 30, and the time-out wins over a file-size message.
  const row rows[] = {
      {false, {0, 0, 0, 0, 0}, "", "int main(){}", "无法启动编译器", false},
      {false, {1, 0, 1, 1, 20001}, "", iostream, "编译超过 20 秒", true},
      {true, {1, 0, 1, 1, 30001}, "", iostream, "编译超过 30 秒", false},
      {false, {0, 1, 1, 1, 5}, "", "int main(){}", "编译信息超过 64 KB", false},
      {false, {0, 0, 1, 1, 5}, syntax, iostream, "先看编译器报告的第一个 error", true},
      {false, {0, 0, 1, 1, 5}, syntax, "// #include <iostream>\n", "先看编译器报告", false},
      {false, {0, 0, 1, 1, 5}, syntax, "puts(\"std::\");", "先看编译器报告", true},
      {false, {0, 0, 1, 1, 5}, syntax, "struct classic x;", "先看编译器报告", false},
      {false, {0, 0, 1, 1, 5}, syntax, "class X;", "先看编译器报告", true},
      {false, {0, 0, 1, 1, 5}, nullptr, "int main(){}", "先看编译器报告", false},
      // A file over the bound, or a full folder, is no syntax error.
      {false, {0, 0, 1, 4, 40}, killed_as, "int main(){}", "编译生成的文件太大", false},
      {true, {0, 0, 1, 1, 900}, ld_big, iostream, "编译生成的文件太大", false},
      {false, {0, 0, 1, 1, 40}, "gcc: 内部编译器错误：文件大小超出限制 signal terminated program as",
       "int main(){}", "编译生成的文件太大", false},
      {false, {0, 0, 1, 1, 40}, as_full, "int main(){}", "编译时空间不足", false},
      // The compiler's own parts or its scratch files out of reach: no fault of the code.
      {false, {0, 0, 1, 1, 40},
       "gcc.exe: fatal error: cannot execute 'cc1': CreateProcess: No such file or directory\n"
       "compilation terminated.\n", "int main(){}", "编译器没能启动它自己的组件", false},
      {false, {0, 0, 1, 1, 40}, "Cannot create temporary file in Z:\\u\\??\\Temp\\: Invalid argument\n",
       "int main(){}", "无法在临时文件夹里建立文件", false},
      // ... but a timed-out compile is still a time-out, and a quoted line of the source is no sign.
      {false, {1, 0, 1, 1, 20001}, killed_as, "int main(){}", "编译超过 20 秒", false},
      {false, {0, 0, 1, 1, 5},
       "a.c:1:25: error: expected ';' before '}' token\n 1 | int main(){puts(\"File too large\")}",
       "int main(){puts(\"File too large\")}", "先看编译器报告", false},
  };
  for (const row& r : rows) {
    advice_list l;
    compile_failure_advice(&l.b, &l.count, r.cpp, r.r, r.diagnostics, r.code);
    // Every row adds at least the compile title, so the buffer is never empty here.
    std::string all = l.b.data;
    EXPECT_NE(all.find(r.detail_part), std::string::npos) << r.code << "\n" << all;
    EXPECT_EQ(l.titles(), std::string("先解决编译问题\n") + (r.cpp_tip ? "这段代码看起来是 C++\n" : ""))
        << r.code;
  }
}

TEST(Advice, ResultRulesInOrder) {
  struct row {
    bool cpp;
    judge_counters c;  // passed, total, timeouts, output limits, crashes
    const char* diagnostics;
    const char* code;
    const char* titles;
  };
  const char* plain = "int main(void){return 0;}";
  // Rows check which titles appear and their order. A time-out or an output limit hides the crash
  // title, and a C++ run gets no source tips. A comment hides scanf, a free clears the malloc tip,
  // and a checked scanf result needs a comparison or an assignment outside while. The last row
  // shows the full order of every rule, firing even on a failed run.
  const row rows[] = {
      {false, {3, 3, 0, 0, 0}, "", plain, "已通过当前全部测试\n"},
      {false, {1, 3, 1, 0, 2}, "", plain, "检查循环和递归的结束条件\n"},
      {false, {0, 3, 0, 1, 1}, "", plain, "减少输出并检查死循环\n"},
      {false, {1, 3, 1, 1, 2}, "", plain, "检查循环和递归的结束条件\n减少输出并检查死循环\n"},
      {false, {1, 3, 0, 0, 1}, "", plain, "检查数组边界和非法运算\n"},
      {false, {1, 3, 0, 0, 0}, "", plain, "从第一个未通过的用例定位\n"},
      {true, {2, 2, 0, 0, 0}, "a.cpp:1: warning: x", plain, "处理编译器警告\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "char s[9]; gets(s);",
       "避免无长度限制的输入\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "fgets(s, 9, stdin);", "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "fgets(s,9,stdin); gets (s);",
       "避免无长度限制的输入\n已通过当前全部测试\n"},
      {true, {1, 1, 0, 0, 0}, "", "gets(s); x = pow(2, 3); fflush(stdin); scanf(\"%d\", &n);",
       "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "fflush( stdin );", "不要用 fflush 清空输入流\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "if (scanf(\"%d %d\", &a, &b) != 2) return 1;", "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "n = scanf(\"%d\", &a);", "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "if (2 == scanf(\"%d\", &a))", "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "while (scanf(\"%d\", &a) == 2) {}",
       "让输入处理更稳健\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "scanf(\"%d\", &a);", "让输入处理更稳健\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "/* scanf( */ int x;", "已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "y = mypow(2);", "整数幂可以用整数运算\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "p = malloc(4);", "检查动态内存的释放\n已通过当前全部测试\n"},
      {false, {1, 1, 0, 0, 0}, "", "p = malloc(4); free(p);", "已通过当前全部测试\n"},
      {false, {0, 2, 0, 0, 0}, "x: warning: y", "gets(s); fflush(stdin); scanf(\"\"); pow(1,2); malloc(1);",
       "从第一个未通过的用例定位\n处理编译器警告\n避免无长度限制的输入\n不要用 fflush 清空输入流\n"
       "让输入处理更稳健\n整数幂可以用整数运算\n检查动态内存的释放\n"},
  };
  for (const row& r : rows) {
    advice_list l;
    result_advice(&l.b, &l.count, r.cpp, r.c, r.diagnostics, r.code);
    EXPECT_EQ(l.titles(), r.titles) << r.code;
  }
}

}  // namespace
