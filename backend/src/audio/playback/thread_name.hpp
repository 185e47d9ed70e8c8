#pragma once
// Names the calling thread; Linux keeps the first 15 bytes of a name.
#include <pthread.h>

#include <string>
#include <string_view>

namespace kerno::audio::playback::thread_name {

inline void set_current(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace kerno::audio::playback::thread_name
