/*
 * Runs the library on the command line, with run_window as the window launcher.
 */
#include "app/lib.hpp"
#include "app/window_entry.hpp"

int main(int argc, char** argv) { return kerno::app::lib::run(argc, argv, kerno::app::window_entry::run_window); }
