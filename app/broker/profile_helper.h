// Internal to the profiler: its helper process and the browser's side of it.
#pragma once

#include <stdint.h>
#include <sys/types.h>

// Asks the helper for a run; the read end of the run's output (-1 when there is no
// helper) and, in *pid, the helper whose children may trace the browser.
int qb_profile_helper_spawn(uint32_t samples, uint32_t interval_ms, pid_t *pid);
// One message and the file attached to it (-1 when none); recvmsg's answer.
ssize_t qb_profile_helper_receive(int fd, void *bytes, size_t length, int *received_fd);
