// What both window hosts share: origin checks, page messages, export requests and
// their answers, and the window's size rules.
#include <gtest/gtest.h>

#include <string>

#include "desktop/bridge.h"

namespace {

const std::string origin = "http://127.0.0.1:8000";

TEST(DesktopOrigin, IsTheStartUrlUpToItsPath) {
  EXPECT_EQ(page_origin_of("http://127.0.0.1:8000/#token=abc"), origin);
  EXPECT_EQ(page_origin_of("http://127.0.0.1:8000"), origin);
  EXPECT_EQ(page_origin_of(std::string("http://") + std::string(200, 'a')).size(), 127u);
}

TEST(DesktopOrigin, OnlyTheOriginAndPathsUnderItAreLocal) {
  struct row { const char* uri; bool local; };
  const row rows[] = {
      {"http://127.0.0.1:8000", true},
      {"http://127.0.0.1:8000/", true},
      {"http://127.0.0.1:8000/#token=abc", true},
      {"http://127.0.0.1:8000/api/state", true},
      {"http://127.0.0.1:80001/", false},  // a port that merely begins with ours
      {"http://127.0.0.1:8001/", false},
      {"http://localhost:8000/", false},
      {"https://127.0.0.1:8000/", false},
      {"http://127.0.0.1:8000@evil.example/", false},
      {"http://127.0.0.1:8000.evil.example/", false},
      {"HTTP://127.0.0.1:8000/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(same_origin(origin, r.uri), r.local) << r.uri;
  EXPECT_FALSE(same_origin(origin, nullptr));
}

TEST(DesktopMessages, OnlyObjectsWithAKnownStringTypeCount) {
  struct row { const char* text; page_message kind; };
  const row rows[] = {
      {R"({"type":"ready"})", page_message::ready},
      {R"({"type":"close-ready","x":1})", page_message::close_ready},
      {R"({"type":"close-cancel"})", page_message::close_cancel},
      {R"({"type":"save","id":1})", page_message::save},
      {R"("ready")", page_message::none},
      {R"(["ready"])", page_message::none},
      {R"({"type":"READY"})", page_message::none},
      {R"({"type":"ready "})", page_message::none},
      {R"({"type":1})", page_message::none},
      {R"({"kind":"ready"})", page_message::none},
      {R"({"type":"ready")", page_message::none},
      {"", page_message::none},
  };
  for (const row& r : rows) EXPECT_EQ(classify_message(r.text), r.kind) << r.text;
}

TEST(DesktopMessages, OverTheSizeLimitIsIgnored) {
  std::string pad = R"({"type":"ready","pad":")";
  std::string fits = pad + std::string(message_size_limit - 1 - pad.size() - 2, 'a') + "\"}";
  ASSERT_EQ(fits.size() + 1, message_size_limit);
  EXPECT_EQ(classify_message(fits), page_message::ready);
  EXPECT_EQ(classify_message(fits.substr(0, pad.size()) + "a" + fits.substr(pad.size())), page_message::none);
}

std::string save_text(const std::string& name, const std::string& data, const char* id = "\"id\":7,") {
  return std::string("{\"type\":\"save\",") + id + "\"name\":\"" + name + "\",\"data\":\"" + data + "\"}";
}

std::string zeros_base64(size_t n) {
  std::string s;
  for (size_t i = 0; i < n / 3; ++i) s += "AAAA";
  if (n % 3 == 1) s += "AA==";
  if (n % 3 == 2) s += "AAA=";
  return s;
}

TEST(DesktopExport, RequestsAreCheckedInOrder) {
  struct row { std::string text; save_check want; int id; };
  const std::string hundred = std::string(98, 'n') + ".c";
  const row rows[] = {
      {save_text("main.c", "aGVsbG8="), save_check::ok, 7},
      {save_text(hundred, "aGVsbG8="), save_check::ok, 7},
      {save_text(hundred + "x", "aGVsbG8="), save_check::invalid, 7},
      {save_text("中文名字.c", "aGVsbG8="), save_check::ok, 7},
      {save_text("a/b.c", "eA=="), save_check::invalid, 7},
      {save_text("a\\\\b.c", "eA=="), save_check::invalid, 7},
      {save_text("a:b.c", "eA=="), save_check::invalid, 7},
      {save_text("a\\\"b.c", "eA=="), save_check::invalid, 7},
      {save_text("a*b.c", "eA=="), save_check::invalid, 7},
      {save_text("a?b.c", "eA=="), save_check::invalid, 7},
      {save_text("a<b.c", "eA=="), save_check::invalid, 7},
      {save_text("a>b.c", "eA=="), save_check::invalid, 7},
      {save_text("a|b.c", "eA=="), save_check::invalid, 7},
      {save_text("a.c", "not base64"), save_check::invalid, 7},
      {save_text("a.c", "eA="), save_check::invalid, 7},
      {save_text("a.c", "eA==eA=="), save_check::invalid, 7},
      {save_text("a.c", "e==="), save_check::invalid, 7},
      {save_text("a.c", ""), save_check::ok, 7},
      {save_text("a.c", zeros_base64(export_data_limit)), save_check::ok, 7},
      {save_text("a.c", zeros_base64(export_data_limit + 1)), save_check::invalid, 7},
      {save_text("a.c", "eA==", ""), save_check::ok, 0},
      {R"({"type":"save","id":3,"name":"a.c"})", save_check::invalid, 3},
      {R"({"type":"save","id":3,"data":"eA=="})", save_check::invalid, 3},
      {R"({"type":"save","id":3,"name":1,"data":"eA=="})", save_check::invalid, 3},
      {R"({"type":"save")", save_check::unreadable, 0},
  };
  for (const row& r : rows) {
    save_request req;
    int id = -1;
    EXPECT_EQ(check_save(r.text, &req, &id), r.want) << r.text.substr(0, 120);
    EXPECT_EQ(id, r.id) << r.text.substr(0, 120);
  }
}

TEST(DesktopExport, DecodesTheExactBytes) {
  save_request req;
  int id = 0;
  ASSERT_EQ(check_save(save_text("a.c", "AAEC/f7/\\r\\nDQo="), &req, &id), save_check::ok);
  EXPECT_EQ(req.data, (std::vector<unsigned char>{0, 1, 2, 0xfd, 0xfe, 0xff, '\r', '\n'}));
  EXPECT_EQ(req.name, "a.c");
  size_t size = 0;
  ASSERT_TRUE(base64_decoded_size("TWFu TWE=", &size));
  EXPECT_EQ(size, 5u);
  unsigned char out[5];
  ASSERT_TRUE(base64_decode("TWFu TWE=", out, 5));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "ManMa");
  EXPECT_FALSE(base64_decode("TWFu", out, 2));  // the caller's size must match
}

TEST(DesktopExport, AnswersHaveTheirExactForm) {
  EXPECT_EQ(save_reply_json(7, true, false, save_done),
            R"({"type":"file-saved","id":7,"ok":true,"cancelled":false,"message":"文件已保存到你选择的位置。"})");
  EXPECT_EQ(save_reply_json(0, false, true, "a\"b\n"),
            R"({"type":"file-saved","id":0,"ok":false,"cancelled":true,"message":"a\"b\u000a"})");
}

TEST(DesktopExport, FolderAndExtensionFollowTheName) {
  EXPECT_STREQ(export_folder("main.c"), "我的代码");
  EXPECT_STREQ(export_extension("main.c"), "c");
  EXPECT_STREQ(export_folder("bank.json"), "题库更新");
  EXPECT_STREQ(export_folder("bank.json.txt"), "题库更新");
  EXPECT_STREQ(export_extension("bank.json.txt"), "json");
  EXPECT_STREQ(export_folder("bank.JSON"), "我的代码");
}

TEST(DesktopWindow, SizeScalesWithDpiAndStaysInTheWorkArea) {
  struct row { int dpi; rect_i work; rect_i want; };
  const row rows[] = {
      {96, {0, 0, 1920, 1040}, {270, 70, 1380, 900}},
      {144, {0, 0, 1920, 1040}, {30, 20, 1860, 1000}},
      {96, {0, 0, 1366, 768}, {30, 20, 1306, 728}},
      {120, {100, 50, 3840, 2120}, {100 + (3840 - 1725) / 2, 50 + (2120 - 1125) / 2, 1725, 1125}},
  };
  for (const row& r : rows) {
    rect_i got = window_rect(r.dpi, r.work);
    EXPECT_EQ(got.x, r.want.x) << r.dpi;
    EXPECT_EQ(got.y, r.want.y) << r.dpi;
    EXPECT_EQ(got.width, r.want.width) << r.dpi;
    EXPECT_EQ(got.height, r.want.height) << r.dpi;
  }
}

}  // namespace
