// A stand-in for the BOINC client in a slot directory: the init data it
// writes there, and the shared memory through which it sends the
// application its requests and reads the application's status. The API
// then takes the slot for a client's, with no client installed.
#pragma once

#include <string>

struct SHARED_MEM;

class fake_client {
 public:
  // `init_data` goes inside <app_init_data>, after what attaches the API.
  fake_client(const std::string &slot, const std::string &init_data = "");
  ~fake_client();
  fake_client(const fake_client &) = delete;
  fake_client &operator=(const fake_client &) = delete;

  // Sends a process control request: "<quit/>", "<suspend/>", "<abort/>".
  void request(const char *message);
  // The last fraction done the application reported, -1 before any.
  double fraction_done();

 private:
  SHARED_MEM *shared_ = nullptr;
  double fraction_done_ = -1.0;
};
