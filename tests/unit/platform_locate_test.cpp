// Looking programs up in a list of folders: which entries count, which files qualify.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"
#include "platform/posix/path_search.h"
#include "platform/proc.h"

namespace {

class PathSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root = plat::temp_dir() + "/tav-locate-" + std::to_string(plat::process_id());
    plat::dir_delete_tree(root);
    ASSERT_TRUE(plat::dir_create(root));
    for (const char* d : {"/runs", "/text", "/folder", "/folder/tool", "/here", "/here/rel"})
      ASSERT_TRUE(plat::dir_create(root + d));
    make(root + "/runs/tool", 0755);
    make(root + "/text/tool", 0644);      // not executable
    make(root + "/here/tool", 0755);      // in the current folder
    make(root + "/here/rel/tool", 0755);  // in a folder named relatively
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir((root + "/here").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous), 0);
    plat::dir_delete_tree(root);
  }
  static void make(const std::string& path, mode_t mode) {
    ASSERT_TRUE(plat::file_write(path, "#!/bin/sh\n"));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  std::string root;
  char previous[4096];
};

TEST_F(PathSearch, OnlyAbsoluteFoldersWithAnExecutableFileCount) {
  const std::string runs = root + "/runs", text = root + "/text", folder = root + "/folder";
  struct row {
    std::string name, folders, found;  // found: "" for none
  };
  const row rows[] = {
      {"tool", runs, runs + "/tool"},
      {"tool", runs + "/", runs + "/tool"},              // no doubled separator
      {"tool", text + ":" + runs, runs + "/tool"},       // not executable: passed over
      {"tool", folder + ":" + runs, runs + "/tool"},     // a folder of that name: passed over
      {"tool", ":" + runs, runs + "/tool"},              // empty entry skipped, not "./tool"
      {"tool", runs + ":", runs + "/tool"},
      {"tool", runs + "::" + text, runs + "/tool"},
      {"tool", "", ""},                                  // empty list: nowhere, not here
      {"tool", ":", ""},
      {"tool", "::", ""},
      {"tool", ".", ""},                                 // the current folder by name
      {"tool", "rel", ""},                               // a relative folder
      {"tool", "rel:" + text, ""},
      {"tool", text, ""},
      {"tool", folder, ""},
      {"missing", runs, ""},
      {"", runs, ""},
      {"runs/tool", root, ""},                           // a name with a folder is no name
      {"../runs/tool", root + "/here", ""},
  };
  for (const row& w : rows)
    EXPECT_EQ(plat::path_search(w.name, w.folders), w.found)
        << "name '" << w.name << "' in '" << w.folders << "'";
}

}  // namespace
#endif
