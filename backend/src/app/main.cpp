#include "app/lib.hpp"
#include "platform/window_entry.hpp"

int main(int argc, char** argv) { return kerno::app::lib::run(argc, argv, kerno::platform::window_entry::run_window); }
