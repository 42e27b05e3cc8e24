// Rule-based advice: fixed heuristics over plain substrings of the source and diagnostics.
#include <cstdlib>
#include <cstring>
#include <string>

#include "judge/judge_internal.h"

// Appends one JSON object with level, title and detail to list. A comma is written first only when
// count is nonzero, so the caller starts count at 0 for a fresh list and passes the same counter
// to every call; two calls give {...},{...}.
void advice(text_buffer* list, int* count, const char* level, const char* title,
            const char* detail) {
  if (*count != 0) b_add(list, ",");
  b_add(list, "{\"level\":");
  b_json(list, level);
  b_add(list, ",\"title\":");
  b_json(list, title);
  b_add(list, ",\"detail\":");
  b_json(list, detail);
  b_add(list, "}");
  ++*count;
}

// Returns a copy of code with every comment byte turned into a space, keeping the length and the
// newlines, so offsets and line structure match the input. Null code is treated as empty. Callers
// here release the result with std::free.
char* without_comments(const char* code) {
  if (!code) code = "";
  const size_t n = std::strlen(code);
  char* s = text_copy(std::string_view(code, n));
  enum { in_code, in_block, in_line, in_double, in_single } state = in_code;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    switch (state) {
      case in_code:
        // At the last byte, s[i + 1] reads the copy's terminating NUL, which matches neither '*'
        // nor '/'.
        if (c == '/' && s[i + 1] == '*') {
          s[i] = s[i + 1] = ' ';
          ++i;
          state = in_block;
        } else if (c == '/' && s[i + 1] == '/') {
          s[i] = s[i + 1] = ' ';
          ++i;
          state = in_line;
        } else if (c == '"') {
          state = in_double;
        } else if (c == '\'') {
          state = in_single;
        }
        break;
      case in_block:
        if (c == '*' && s[i + 1] == '/') {
          s[i] = s[i + 1] = ' ';
          ++i;
          state = in_code;
        } else if (c != '\n') {
          s[i] = ' ';
        }
        break;
      case in_line:
        // The newline itself is kept and ends the line comment.
        if (c == '\n') state = in_code;
        else s[i] = ' ';
        break;
      case in_double:
      case in_single:
        if (c == '\\' && i + 1 < n) ++i;  // the escaped byte is not examined
        else if (c == (state == in_double ? '"' : '\'')) state = in_code;
        break;
    }
  }
  return s;
}

static const char* const marks[] = {
    "#include <iostream>", "#include <vector>", "#include <string>", "#include <algorithm>",
    "#include <map>",      "#include <set>",    "std::",             "using namespace",
    "cout <<",             "cin >>",            "template<",         "template <",
    "class ",              "public:",           "private:",
};

// Returns 1 if any marker appears outside comments. Literal contents are not blanked, so "std::"
// inside a string still counts.
int looks_like_cpp(const char* code) {
  char* plain = without_comments(code);
  int found = 0;
  for (const char* m : marks) {
    if (std::strstr(plain, m)) {
      found = 1;
      break;
    }
  }
  std::free(plain);
  return found;
}

// What the compiler's tools say (in English, or in the system's Chinese) when a file they
// write hits the per-file bound, or the work folder (or the disk) is full.
static const char* const file_bound_signs[] = {
    "File size limit exceeded", "File too large", "文件大小超出限制", "文件过大",
};
static const char* const disk_full_signs[] = {"No space left on device", "设备上没有空间"};
// The compiler could not start a part of itself (cc1, as, ld), or make its scratch files: a
// damaged install, or a path it cannot read (on Windows, characters outside the system's code
// page in the program folder or in the user's temporary folder).
static const char* const broken_part_signs[] = {"fatal error: cannot execute '"};
static const char* const scratch_signs[] = {"Cannot create temporary file in"};

// A sign counts only when the learner's code does not hold it (a quoted line of the source).
template <size_t N>
static bool says_any(const char* diagnostics, const char* code, const char* const (&signs)[N]) {
  // Without diagnostics no sign can match.
  if (!diagnostics) return false;
  for (const char* sign : signs)
    if (std::strstr(diagnostics, sign) && !(code && std::strstr(code, sign))) return true;
  return false;
}

// Adds exactly one warning, chosen by the first case that holds, then possibly a tip. The order
// decides: a C compile that timed out gets the 20-second text even if its diagnostics also contain
// "No space left on device".
void compile_failure_advice(text_buffer* list, int* count, bool cpp, const run_result& compile,
                            const char* diagnostics, const char* code) {
  const char* detail;
  if (!compile.started) detail = "无法启动编译器。请检查 GCC 的安装路径。";
  else if (compile.timed_out && !cpp) detail = "编译超过 20 秒；请检查宏展开和代码规模。";
  else if (compile.timed_out) detail = "编译超过 30 秒；请检查模板展开和代码规模。";
  else if (compile.output_limited) detail = "编译信息超过 64 KB；先修复最前面的错误。";
  else if (says_any(diagnostics, code, file_bound_signs))
    detail = "编译生成的文件太大（上限 64 MB），编译已停止，这不是语法错误。常见原因是很大又带初值的"
             "数组或数据（如 int a[50000000] = {1};）：按题目的数据范围缩小它，或去掉初值。";
  else if (says_any(diagnostics, code, disk_full_signs))
    detail = "编译时空间不足，编译已停止，这不是语法错误。检查是否有很大又带初值的数组或数据"
             "（如 int a[50000000] = {1};）；若没有，请清理磁盘后再提交。";
  else if (says_any(diagnostics, code, broken_part_signs))
    detail = "编译器没能启动它自己的组件，这不是代码的问题。程序文件夹的路径里如果有“䶮”这类生僻字、"
             "韩文或 emoji，请把程序文件夹移到只含常用汉字、字母和数字的路径下；否则请重新安装本程序。"
             "详见《安装与更新说明》。";
  else if (says_any(diagnostics, code, scratch_signs))
    detail = "编译器无法在临时文件夹里建立文件，这不是代码的问题。Windows 用户名里如果有“䶮”这类生僻字、"
             "韩文或 emoji，请换用用户名只含常用字符的 Windows 用户；否则请检查磁盘空间。"
             "详见《安装与更新说明》。";
  else detail = "先看编译器报告的第一个 error，检查该行及上一行的分号、括号、变量类型和拼写。";
  advice(list, count, "warning", "先解决编译问题", detail);
  // The tip is only for C mode. A null code is fine here, because without_comments treats it as
  // empty.
  if (!cpp && looks_like_cpp(code))
    advice(list, count, "tip", "这段代码看起来是 C++",
           "本题按 C99 编译。如果这是 C++ 代码，请用编辑器上方的语言开关切换到 C++11 再提交。");
}

static bool is_space(char c) {
  // Matches space and the control bytes 9 to 13: tab, newline, vertical tab, form feed and
  // carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A call of gets, not of fgets: "gets(" somewhere not right after an 'f'.
static bool calls_gets(const std::string& compact) {
  for (size_t at = compact.find("gets("); at != std::string::npos;
       at = compact.find("gets(", at + 1)) {
    // In "fgets(" the preceding 'f' rejects the match, and the search resumes one byte later.
    // "x=gets(" returns true.
    if (at == 0 || compact[at - 1] != 'f') return true;
  }
  return false;
}

// Adds one item per rule that fires, so several can appear together. The source checks run only in
// C mode.
void result_advice(text_buffer* list, int* count, bool cpp, const judge_counters& c,
                   const char* diagnostics, const char* code) {
  if (c.timeouts >= 1)
    advice(list, count, "warning", "检查循环和递归的结束条件",
           "出现超时。检查循环变量是否变化、递归是否逐步靠近终止条件；大输入下考虑减少重复计算。");
  if (c.output_limits >= 1)
    advice(list, count, "warning", "减少输出并检查死循环",
           "输出超过 64 KB，评测已停止。只输出题目要求的结果，移除调试输出。");
  // A timeout or output limit already explains failed cases, so the crash advice and the
  // failed-case advice are held back.
  const bool stopped = c.timeouts != 0 || c.output_limits != 0;
  if (!stopped && c.crashes >= 1)
    advice(list, count, "warning", "检查数组边界和非法运算",
           "程序异常结束。优先检查越界、除数为 0、未初始化变量或过深的递归；退出码也会在测试详情显示。");
  // Runs only when nothing crashed, so a crash and a wrong answer never both advise.
  if (!stopped && c.crashes == 0 && c.passed < c.total)
    advice(list, count, "warning", "从第一个未通过的用例定位",
           "展开测试详情，对照输入、预期和实际输出。检查边界值、整数除法、精度与输出格式；不要额外打印输入提示。");
  if (diagnostics && std::strstr(diagnostics, "warning:"))
    advice(list, count, "warning", "处理编译器警告",
           "警告来自本次 GCC 实际编译。检查格式占位符、类型转换、未使用变量及潜在未初始化问题；警告不等同于测试失败。");
  if (!cpp) {
    char* plain = without_comments(code);
    // Whitespace is removed so spaced forms match the patterns: "n = scanf (" becomes "n=scanf("
    // and "if (scanf(" becomes "if(scanf(".
    std::string compact;
    for (const char* p = plain; *p; ++p)
      if (!is_space(*p)) compact += *p;
    std::free(plain);
    auto has = [&](const char* s) { return compact.find(s) != std::string::npos; };
    if (calls_gets(compact))
      advice(list, count, "warning", "避免无长度限制的输入",
             "检测到 gets 调用。建议使用 fgets，并明确缓冲区大小，避免越界。");
    if (has("fflush(stdin)"))
      advice(list, count, "warning", "不要用 fflush 清空输入流",
             "标准 C 没有为 fflush(stdin) 定义这种用法。需要丢弃一行时，使用 getchar 循环读取到换行或 EOF。");
    // The return value counts as checked only in the two compact forms "if(scanf(" and "=scanf(".
    if (has("scanf(") && !has("if(scanf(") && !has("=scanf("))
      advice(list, count, "tip", "让输入处理更稳健",
             "规则提示：可检查 scanf 的返回值，确认成功读入了所需数据。此规则只识别常见写法，请结合代码判断。");
    if (has("pow("))
      advice(list, count, "tip", "整数幂可以用整数运算",
             "规则提示：若目标是精确的整数幂，可考虑循环乘法或快速幂，避免浮点结果转整数时的舍入误差。");
    // A free( anywhere in the source, even one unrelated to the allocation, suppresses this tip.
    if (has("malloc(") && !has("free("))
      advice(list, count, "tip", "检查动态内存的释放",
             "规则提示：发现 malloc，但未发现 free。检查不再使用的内存是否有对应释放路径。");
  }
  // This is added even when warnings above were also added, such as the compiler-warning item.
  if (c.passed == c.total)
    advice(list, count, "success", "已通过当前全部测试",
           "这说明代码符合当前题库的测试要求，不代表对所有可能输入的形式化证明。可继续检查最大值、空/单元素情况和代码可读性。");
}
