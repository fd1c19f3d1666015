/*
 * Checks that content_init puts working template functions into the store's hook table, by calling
 * them through base_hooks() on a small package in a temporary folder.
 */
#include <gtest/gtest.h>

#include "content/content.h"
#include "content/dlc.h"
#include "content/tmpl_note.h"
#include "content_fixtures.h"
#include "store/base.h"
#include "support/test_env.h"

using namespace content_test;

namespace {

TEST(ContentInit, InstallsTheStoreHooks) {
  qh_test::TempAppData app;
  write_all(app.path("dlc/user/user.ini"), "[dlc]\nkey=user\n[tmpl]\nT=t.ini\n");
  write_all(app.path("dlc/user/t.ini"), "[info]\nid = q\n[tmpl]\n1 = vbox[](\nname = text[SIZE=40x12](null))\n");
  write_all(app.path("dlc/user/flat.ini"), "[info]\nid = f\n");
  dlc_rescan();
  // The hook table outlives this test, so the copy is put back at the end.
  tBASE_HOOKS saved_store = base_hooks();
  content_init();

  EXPECT_EQ(base_hooks().template_loads("user", "t.ini"), 1);
  EXPECT_EQ(base_hooks().template_loads("user", "flat.ini"), 0);  // no layout
  EXPECT_EQ(base_hooks().template_loads("user", "gone.ini"), 0);

  tBASE rec;
  // The backslash and quotes come back unchanged only if parsing undoes the escapes of tmpl_repr.
  rec.body = "[note]\ndlc=\"user\"\ntmpl=\"t.ini\"\n\n\n[data]\nq.name=" + tmpl_repr("Caf\xc3\xa9 \\ \"x\"") + "\n";
  EXPECT_EQ(base_hooks().parse_templated(&rec), 0);
  EXPECT_EQ(rec.data_values, std::vector<std::string>{"Caf\xc3\xa9 \\ \"x\""});

  base_hooks() = saved_store;
}

}  // namespace
