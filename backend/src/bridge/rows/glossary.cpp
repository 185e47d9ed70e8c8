/*
 * Binds the commands that maintain the glossary, the correction memory and lexicon bundles. Each
 * group has its own handler namespace, and all of them work on one shared DbState and sit in the
 * Glossary set. Three rows are Async: the glossary file import, the bundle export and the bundle
 * import preview. The same three are the only ones given App{}.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "glossary/glossary_cmd.hpp"
#include "glossary/correction/memory_cmd.hpp"
#include "glossary/lexicon_bundle_cmd.hpp"

namespace kerno::bridge::rows {

// Glossary entries are addressed by 64-bit id, but a correction memory entry is deleted by its
// wrong and right texts together. Both are plain strings and adjacent, so swapping the two
// descriptors would compile and ask for the reverse pair.
std::vector<CommandRow> glossary_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace gl = glossary::glossary_cmd;
  namespace cm = glossary::correction::memory_cmd;
  namespace lb = glossary::lexicon_bundle_cmd;
  using Resolutions = std::vector<glossary::lexicon_bundle::types::LexiconBundleConflictResolution>;
  using Text = std::optional<std::string>;
  using Ids = std::vector<std::int64_t>;
  // glossary_update takes term as a plain string, so a caller changing only the note still sends
  // the term. hotwordEnabled is an optional bool in the add and update rows, which lets the
  // handler tell "not given" from false, while glossary_set_hotword_batch takes a plain bool for
  // all its ids. The bundle export and its preview both take stableOnly, so pass the same value to
  // each if the preview is to describe the export. lexicon_bundle_import_apply receives the bundle
  // as JSON text rather than a path, and that text must come from the caller.
  return {
      make_command("glossary_list", Sync, Glossary, gl::glossary_list, State<DbState>{}, Arg<Text>{"search"}),
      make_command("glossary_add", Sync, Glossary, gl::glossary_add, State<DbState>{}, Arg<std::string>{"term"},
                   Arg<Text>{"aliases"}, Arg<Text>{"domain"}, Arg<Text>{"note"},
                   Arg<std::optional<bool>>{"hotwordEnabled"}),
      make_command("glossary_update", Sync, Glossary, gl::glossary_update, State<DbState>{}, Arg<std::int64_t>{"id"},
                   Arg<std::string>{"term"}, Arg<Text>{"aliases"}, Arg<Text>{"domain"}, Arg<Text>{"note"},
                   Arg<std::optional<bool>>{"hotwordEnabled"}),
      make_command("glossary_delete", Sync, Glossary, gl::glossary_delete, State<DbState>{}, Arg<std::int64_t>{"id"}),
      make_command("glossary_delete_batch", Sync, Glossary, gl::glossary_delete_batch, State<DbState>{}, Arg<Ids>{"ids"}),
      make_command("glossary_set_hotword_batch", Sync, Glossary, gl::glossary_set_hotword_batch, State<DbState>{},
                   Arg<Ids>{"ids"}, Arg<bool>{"enabled"}),
      make_command("glossary_add_batch", Sync, Glossary, gl::glossary_add_batch, State<DbState>{},
                   Arg<std::vector<std::string>>{"terms"}, Arg<std::optional<bool>>{"hotwordEnabled"}),
      make_command("glossary_hotwords_preview", Sync, Glossary, gl::glossary_hotwords_preview, State<DbState>{}),
      make_command("glossary_import_from_file", Async, Glossary, gl::glossary_import_from_file_on_pool, App{}, State<DbState>{}),
      make_command("correction_memory_list", Sync, Glossary, cm::correction_memory_list, State<DbState>{}),
      make_command("correction_memory_save", Sync, Glossary, cm::correction_memory_save, State<DbState>{},
                   Arg<cm::CorrectionMemorySavePayload>{"payload"}),
      make_command("correction_memory_delete", Sync, Glossary, cm::correction_memory_delete, State<DbState>{},
                   Arg<std::string>{"wrong"}, Arg<std::string>{"right"}),
      make_command("correction_accept_rule", Sync, Glossary, cm::correction_accept_rule, State<DbState>{},
                   Arg<std::string>{"beforeText"}, Arg<std::string>{"afterText"}),
      make_command("correction_stable_rules_list", Sync, Glossary, cm::correction_stable_rules_list, State<DbState>{}),
      make_command("correction_glossary_learn_prompts", Sync, Glossary, cm::correction_glossary_learn_prompts,
                   State<DbState>{}),
      make_command("correction_glossary_mine_candidates", Sync, Glossary, cm::correction_glossary_mine_candidates,
                   State<DbState>{}),
      make_command("lexicon_bundle_export", Async, Glossary, lb::lexicon_bundle_export, App{}, State<DbState>{},
                   Arg<bool>{"stableOnly"}, Arg<Text>{"optionalLabel"}),
      make_command("lexicon_bundle_export_preview", Sync, Glossary, lb::lexicon_bundle_export_preview, State<DbState>{},
                   Arg<bool>{"stableOnly"}),
      make_command("lexicon_bundle_import_preview", Async, Glossary, lb::lexicon_bundle_import_preview, App{},
                   State<DbState>{}),
      make_command("lexicon_bundle_import_apply", Sync, Glossary, lb::lexicon_bundle_import_apply, State<DbState>{},
                   Arg<std::string>{"bundleJson"}, Arg<Resolutions>{"resolutions"}),
  };
}

}  // namespace kerno::bridge::rows
