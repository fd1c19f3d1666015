// Start-up wiring of the content subsystem; see content.h.
#include "content/content.h"

#include "content/dlc_file.h"
#include "content/tmpl_note.h"
#include "store/base.h"

// Both hooks are captureless lambdas; a template counts as loadable only when its layout produced
// a tree, and tmpl_note_parse's result is passed on unchanged.
void content_init() {
  tBASE_HOOKS& store = base_hooks();
  store.template_loads = [](const std::string& dlc, const std::string& name) {
    tTEMPLATE* tmpl = dlc_load_template(dlc, name);
    return tmpl && tmpl->tree ? 1 : 0;
  };
  store.parse_templated = [](tBASE* rec) { return tmpl_note_parse(rec); };
}
