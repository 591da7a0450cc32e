#include "grid/fake_client.h"

#include <app_ipc.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

fake_client::fake_client(const std::string &slot, const std::string &init_data)
{
  // The API of a version 6 or later client on Unix maps this file of the slot.
  const std::string mapped = slot + "/boinc_mmap_file";
  const int fd = open(mapped.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(SHARED_MEM)) != 0) throw std::runtime_error("no shared memory file");
  void *memory = mmap(nullptr, sizeof(SHARED_MEM), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the shared memory file");
  shared_ = static_cast<SHARED_MEM *>(memory);
  // shm_key -1: the mapped file; the client's process is this one, so the
  // API does not wait for heartbeats.
  std::ofstream(slot + "/" + INIT_DATA_FILE)
      << "<app_init_data>\n<shm_key>-1</shm_key>\n<client_pid>" << getpid() << "</client_pid>\n"
      << init_data << "</app_init_data>\n";
}

fake_client::~fake_client() { munmap(shared_, sizeof(SHARED_MEM)); }

void fake_client::request(const char *message)
{
  shared_->process_control_request.send_msg_overwrite(message);
}

double fake_client::fraction_done()
{
  char message[MSG_CHANNEL_SIZE];
  if (shared_->app_status.get_msg(message)) {
    double fraction;
    const char *at = std::strstr(message, "<fraction_done>");
    if (at != nullptr && std::sscanf(at, "<fraction_done>%lf", &fraction) == 1) fraction_done_ = fraction;
  }
  return fraction_done_;
}
