#pragma once
// Test-only answers for the native file dialogs of `kerno --serve`: when
// KERNO_TEST_DIALOG_ANSWERS names a JSON file holding a list, the n-th dialog answers with the
// list's n-th entry (a path, a list of paths, or null for a cancel). The file is read afresh
// for every dialog, so a test may extend the list as it goes.
namespace kerno::serve::test_dialog_answers {

// Installs the answering provider when the variable is set; otherwise does nothing.
void install_from_env();

}  // namespace kerno::serve::test_dialog_answers
