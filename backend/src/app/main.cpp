#include "lib.hpp"
#include "program_module/window_entry.hpp"

int main(int argc, char** argv) { return kerno::lib::run(argc, argv, kerno::program_module::window_entry::run_window); }
