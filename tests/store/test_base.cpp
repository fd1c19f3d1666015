// The base layer: cached gets, refused saves, templated notes, categories, lookup by uniq_id,
// paperclips and collapsed parents.
#include "store/query.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

// Exercises the record functions on a real database file, checking both the objects in memory and
// what comes back after a reopen. Tests that reopen carry ids or keys across it instead of
// pointers, because reopen clears the caches and the records have to be loaded again. Some tests
// install hooks that capture their own locals, so TearDown resets the hooks before the base class
// closes the database.
class Base : public StoreTest {
 protected:
  void TearDown() override {
    base_hooks() = tBASE_HOOKS{};
    StoreTest::TearDown();
  }
  tNOTE* saved_note(const std::string& title, const std::string& body = "") {
    tNOTE* n = note_create();
    n->title = title;
    n->body = body;
    note_save(n);
    return n;
  }
};

TEST_F(Base, FullGetUpgradesTheHeaderRecordInPlace) {
  // Both texts outgrow one page: by the RawPage offsets, 255 bytes lie between the title and body
  // areas and 1024 between body and tags. A header load therefore yields only a cut title.
  int32_t id = saved_note(std::string(600, 't'), std::string(3000, 'b'))->id;
  ASSERT_TRUE(reopen());
  tNOTE* header = note_get(id, LOAD_HEADER);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->title.size(), 254u);
  tNOTE* full = note_get(id, LOAD_FULL);
  // The pointer must stay the same, so that code already holding the header record sees the full
  // texts too.
  EXPECT_EQ(full, header);
  EXPECT_EQ(header->title.size(), 600u);
  EXPECT_EQ(header->body.size(), 3000u);
  // Asking for less later must not replace or downgrade the loaded record.
  EXPECT_EQ(note_get(id, LOAD_HEADER), header);
  EXPECT_EQ(header->load_level, LOAD_FULL);
}

TEST_F(Base, NewRecordKeepsItsUnsavedChangesOnAFullGet) {
  tNOTE* n = note_create();
  n->title = "not saved yet";
  n->x = 40;
  // Loading from the store here would overwrite the title and x set above.
  EXPECT_EQ(note_get(n->id, LOAD_FULL), n);
  EXPECT_EQ(n->title, "not saved yet");
  EXPECT_EQ(n->x, 40);
}

TEST_F(Base, HeaderLevelRecordIsNotSaved) {
  int32_t id = saved_note("title", std::string(2000, 'x'))->id;
  ASSERT_TRUE(reopen());
  tNOTE* header = note_get(id, LOAD_HEADER);
  std::vector<uint8_t> before = read_bytes(path);
  // The record holds only its header level, so writing it back could lose part of the
  // 2000-character body. The save has to return null and leave the file's bytes alone.
  header->title = "changed";
  EXPECT_EQ(note_save(header), nullptr);
  EXPECT_TRUE(messaged("Attempting to save obj that has not been fully loaded. (base:842)"));
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(Base, SaveStampsModifiedUnlessKept) {
  qh_test::FixedClock clock(1750000000);
  tNOTE* n = note_create();
  n->dirty = 1;
  n->is_new = 1;
  note_save(n);
  EXPECT_EQ(n->modified, 1750000000u);
  EXPECT_EQ(n->dirty, 0);
  EXPECT_EQ(n->is_new, 0);
  qh_test::FixedClock::set(1750000100);
  // The flag lasts for one save: the first save after the clock moves keeps 1750000000 and clears
  // the flag, the second stamps 1750000100.
  n->keep_modified = 1;
  note_save(n);
  EXPECT_EQ(n->modified, 1750000000u);
  EXPECT_EQ(n->keep_modified, 0);
  note_save(n);
  EXPECT_EQ(n->modified, 1750000100u);
}

TEST_F(Base, TemplatedNoteSavesWhileNewAndNeedsItsTemplateAfterwards) {
  // Captured by reference, so changing it later switches the installed hook's answer.
  int loadable = 0;
  std::vector<int32_t> parsed;
  base_hooks().template_loads = [&](const std::string& dlc, const std::string& name) {
    return loadable && dlc == "pkg" && name == "form.tmpl";
  };
  base_hooks().parse_templated = [&](tBASE* rec) {  // stands in for the content subsystem's parser
    parsed.push_back(rec->id);
    rec->tmpl_dlc = "pkg";
    rec->tmpl_name = "form.tmpl";
    return 0;
  };
  tNOTE* note = note_create_from_template("pkg", "form.tmpl", "My form", 10, 20, 3);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->body, "[note]\ndlc=pkg\ntmpl=form.tmpl\n");
  EXPECT_EQ(note, note_get(note->id, LOAD_FULL));
  EXPECT_TRUE(note->flags & FLAG_TEMPLATED);
  EXPECT_EQ(note->title, "My form");
  EXPECT_EQ(std::tie(note->x, note->y, note->z), std::make_tuple(10, 20, 3));
  EXPECT_FALSE(parsed.empty());
  EXPECT_EQ(*note->tmpl_name, "form.tmpl");

  // Creation succeeded while the template could not be loaded, but the record is no longer new, so
  // the same condition now blocks the save.
  EXPECT_EQ(note_save(note), nullptr);
  EXPECT_TRUE(messaged("not able to load its attached template"));
  loadable = 1;
  EXPECT_EQ(note_save(note), note);

  // A nonzero result is the parser's error code and appears in the message. The full get runs the
  // parser again even though the note was fetched before.
  base_hooks().parse_templated = [](tBASE*) { return 7; };
  note_get(note->id, LOAD_FULL);
  EXPECT_TRUE(messaged("There was an error parsing the templated note data: 7"));
}

TEST_F(Base, DefaultCategoriesOnlyInAFileWithoutAny) {
  base_init_categories();
  auto names = [] {
    std::vector<std::string> out;
    tLIST* list = base_query({.findtypes = TYPE_CATEGORY});
    // A null list counts as no categories. The names are compared in list order, so the order
    // matters as well.
    for (int32_t i = 0; list && i < list_count(list); i++) out.push_back(static_cast<tBASE*>(list_get(list, i))->title);
    if (list) list_free(list);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Work", "Personal"}));
  ASSERT_TRUE(reopen());
  // The categories are already in the file, so this second call must add nothing.
  base_init_categories();
  EXPECT_EQ(names(), (std::vector<std::string>{"Work", "Personal"}));
}

TEST_F(Base, FindByUniqIdSkipsBinnedItemsAndCategories) {
  tNOTE* a = saved_note("a");
  tNOTE* b = saved_note("b");
  tCATEGORY* cat = category_create("cat");
  EXPECT_EQ(base_find_uniq(a->uniq_id), a);
  EXPECT_EQ(base_find_uniq(cat->uniq_id), nullptr);
  EXPECT_EQ(base_find_uniq(12345), nullptr);
  db_move_to_trash(b->id, b);
  EXPECT_EQ(base_find_uniq(b->uniq_id), nullptr);

  // two first pages with the same uniq_id: the newest wins, also after a reopen
  tNOTE* c = saved_note("c");
  // c was created after a, so it has to win the shared key. The lookup after the reopen must reach
  // the same answer from the file alone.
  c->uniq_id = a->uniq_id;
  note_save(c);
  EXPECT_EQ(base_find_uniq(a->uniq_id), c);
  int32_t aid = a->id, cid = c->id;
  uint64_t key = a->uniq_id;
  ASSERT_TRUE(reopen());
  tBASE* found = base_find_uniq(key);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, cid);
  EXPECT_NE(found->id, aid);
}

TEST_F(Base, PaperclipMarkIsDroppedWhenNoClipsAreLeft) {
  tNOTE* parent = saved_note("parent");
  tNOTE* clip = saved_note("clip");
  parent->flags |= FLAG_HAS_PAPERCLIPS;
  note_save(parent);
  // The link is stored on the clip, as its flag plus parent_id; the parent carries only a mark
  // that clips exist. The parent's list is built from these when it is loaded.
  clip->flags |= FLAG_PAPERCLIPPED | FLAG_DONE;
  clip->parent_id = parent->id;
  note_save(clip);
  int32_t pid = parent->id, cid = clip->id;
  ASSERT_TRUE(reopen());
  tNOTE* p = note_get(pid, LOAD_FULL);
  ASSERT_TRUE(p->paperclips);
  ASSERT_EQ(p->paperclips->size(), 1u);
  EXPECT_EQ((*p->paperclips)[0]->id, cid);

  tNOTE* c = note_get(cid, LOAD_FULL);
  // Only the clip is changed and saved, which leaves the parent's stored mark out of date. The
  // next full get of the parent finds no clips and must clear the mark in both the record and the
  // index.
  c->flags &= ~FLAG_PAPERCLIPPED;
  c->parent_id = 0;
  note_save(c);
  ASSERT_TRUE(reopen());
  p = note_get(pid, LOAD_FULL);
  EXPECT_FALSE(p->flags & FLAG_HAS_PAPERCLIPS);
  EXPECT_FALSE(db_index_get(pid).flags & FLAG_HAS_PAPERCLIPS);
}

TEST_F(Base, CollapsedParentsAndParentCycles) {
  tFOLDER* outer = folder_create();
  outer->flags |= FLAG_COLLAPSED;
  folder_save(outer);
  tFOLDER* inner = folder_create();
  folder_save(inner);
  // The note's direct parent stays expanded, so the result 1 can only come from walking up to the
  // outer folder.
  folder_add_child(outer, inner);
  tNOTE* note = saved_note("n");
  folder_add_child(inner, note);
  EXPECT_EQ(base_is_collapsed(note), 1);
  outer->flags &= ~FLAG_COLLAPSED;
  folder_save(outer);
  EXPECT_EQ(base_is_collapsed(note), 0);

  // a parent chain that comes back on itself ends
  tNOTE loop;
  loop.id = 900;
  loop.parent_id = 900;
  EXPECT_EQ(base_is_collapsed(&loop), 0);
}

}  // namespace
