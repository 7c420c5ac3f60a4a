/*
 * Wraps every MPI call the engine makes on MPI_COMM_WORLD and returns MPI's codes unchanged.
 * Packing and unpacking go through check_room, which compares the size MPI reports with the space
 * left in the fixed 8192-byte buffer before MPI touches it. Sends, tests, probes and receives each
 * charge the simulation first, and sends and successful receives add to the process-wide Traffic
 * counters. The singleton instance only records whether MPI_Init succeeded and MPI_Finalize has
 * not yet run. MPIWrapper_HostJobId is collective: every rank must reach its all-gather.
 */
#include "cluster/mpi_wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/processor_name.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/simulation.h"

namespace {

// Created on first use by MPIWrapper_GetInstance and freed by MPIWrapper_Release, which resets it
// to null so that a later call creates a new one.
MPIWrapper* Instance = nullptr;
// Grows for the whole process and is never reset.
MessageTraffic Traffic{};

// The MPI library does not check that packed data fits the buffer (it would
// write or read past its end), so every pack and unpack checks the room first
// and fails with MPI's truncation error instead.
int32_t check_room(int count, MPI_Datatype type, const int32_t* position) {
  int bytes = 0;
  const int32_t code = MPI_Pack_size(count, type, MPI_COMM_WORLD, &bytes);
  if (code != MPI_SUCCESS) return code;
  // Checks position before subtracting it, and compares bytes with the space left instead of
  // adding, so no sum can overflow. For example, at position 8190 a 4-byte value fails, since only
  // 2 bytes remain.
  if (*position < 0 || *position > kPackBufferSize || bytes > kPackBufferSize - *position) return MPI_ERR_TRUNCATE;
  return MPI_SUCCESS;
}

int32_t pack(const void* data, int count, MPI_Datatype type, void* buffer, int32_t* position) {
  const int32_t code = check_room(count, type, position);
  if (code != MPI_SUCCESS) return code;
  return MPI_Pack(data, count, type, buffer, kPackBufferSize, position, MPI_COMM_WORLD);
}

int32_t unpack(const void* buffer, int32_t* position, void* data, int count, MPI_Datatype type) {
  const int32_t code = check_room(count, type, position);
  if (code != MPI_SUCCESS) return code;
  return MPI_Unpack(buffer, kPackBufferSize, position, data, count, type, MPI_COMM_WORLD);
}

// Unpacks into a temporary so that a failed unpack leaves the caller's value.
template <typename T>
int32_t unpack_value(const void* buffer, int32_t* position, T* value, MPI_Datatype type) {
  T read{};
  const int32_t code = unpack(buffer, position, &read, 1, type);
  if (code == MPI_SUCCESS) *value = read;
  return code;
}

}  // namespace

MPIWrapper* MPIWrapper_GetInstance() {
  if (Instance == nullptr) {
    Instance = static_cast<MPIWrapper*>(my_malloc(sizeof(MPIWrapper)));
    // Only this field is set; the rest of the malloc'd memory is left as it is.
    Instance->bInitialized = 0;
  }
  return Instance;
}

void MPIWrapper_Release() {
  std::free(Instance);
  Instance = nullptr;
}

int32_t MPIWrapper_Init(int* pArgc, char*** pArgv) {
  const int32_t code = MPI_Init(pArgc, pArgv);
  if (code == MPI_SUCCESS) {
    MPIWrapper_GetInstance()->bInitialized = 1;
    // Error codes are passed up to the callers, which log them and decide;
    // the default handler would abort the whole job instead.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  }
  return code;
}

int32_t MPIWrapper_Comm_size(int32_t* size) { return MPI_Comm_size(MPI_COMM_WORLD, size); }

int32_t MPIWrapper_Comm_rank(int32_t* rank) { return MPI_Comm_rank(MPI_COMM_WORLD, rank); }

int32_t MPIWrapper_Get_processor_name(char* name, int32_t* length) {
  // One extra zeroed byte, so the reported name is terminated even at MPI's full length.
  char reported[MPI_MAX_PROCESSOR_NAME + 1] = {};
  int reported_length = 0;
  const int32_t code = MPI_Get_processor_name(reported, &reported_length);
  if (code != MPI_SUCCESS) return code;
  const char* simulated = std::getenv("QUORREL_PROCESSOR_NAME");
  // An empty environment value counts as unset, and the host's own name is used.
  const char* chosen = simulated != nullptr && simulated[0] != '\0' ? simulated : reported;
  std::snprintf(name, kProcessorNameSize, "%s", chosen);
  *length = static_cast<int32_t>(std::strlen(name));
  return code;
}

int32_t MPIWrapper_Finalize() {
  const int32_t code = MPI_Finalize();
  if (code == MPI_SUCCESS && Instance != nullptr) Instance->bInitialized = 0;
  return code;
}

int32_t MPIWrapper_HostJobId(const char* host_key, int64_t own_process_id, int64_t* job_id) {
  struct Identity {
    int64_t nProcessId;
    char sHostKey[kHostKeySize];
  };
  int size = 0;
  int32_t code = MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (code != MPI_SUCCESS) return code;
  // Value-initialised, so the bytes sent after a short key are zeros on every rank, and the whole
  // struct is gathered as raw bytes.
  Identity own{};
  own.nProcessId = own_process_id;
  std::snprintf(own.sHostKey, sizeof own.sHostKey, "%s", host_key);
  std::vector<Identity> all(static_cast<std::size_t>(size));
  MPI_Request request = MPI_REQUEST_NULL;
  // Non-blocking all-gather, polled below, yielding between tests with the time waited so far.
  code = MPI_Iallgather(&own, sizeof own, MPI_BYTE, all.data(), sizeof own, MPI_BYTE, MPI_COMM_WORLD, &request);
  int done = 0;
  const int64_t began = platform_tick_ns();
  while (code == MPI_SUCCESS && !done) {
    code = MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (!done) platform_yield(platform_tick_ns() - began);
  }
  if (code != MPI_SUCCESS) return code;
  *job_id = own_process_id;
  // The own process id seeds the minimum, and this rank's own entry also appears in the gathered
  // array. For example, ranks with the same key and process ids 4100 and 3900 both get 3900.
  for (const Identity& other : all)
    if (std::strncmp(other.sHostKey, own.sHostKey, sizeof own.sHostKey) == 0 && other.nProcessId < *job_id)
      *job_id = other.nProcessId;
  return MPI_SUCCESS;
}

int32_t MPIWrapper_Abort(int32_t exit_code) { return MPI_Abort(MPI_COMM_WORLD, exit_code); }

int32_t MPIWrapper_Isend(void* buffer, int32_t count, int32_t destination, int32_t tag, MPI_Request* request) {
  platform_simulation_charge();
  ++Traffic.nSent;
  // Counts the packed bytes handed to MPI_Isend, whether or not the send later completes.
  Traffic.nBytesSent += count;
  return MPI_Isend(buffer, count, MPI_PACKED, destination, tag, MPI_COMM_WORLD, request);
}

int32_t MPIWrapper_Test(MPI_Request* request, int32_t* flag, MPI_Status* status) {
  platform_simulation_charge();
  return MPI_Test(request, flag, status);
}

int32_t MPIWrapper_Iprobe(int32_t tag, int32_t* flag, MPI_Status* status) {
  platform_simulation_charge();
  return MPI_Iprobe(MPI_ANY_SOURCE, tag, MPI_COMM_WORLD, flag, status);
}

int32_t MPIWrapper_Recv(void* buffer, int32_t source, int32_t tag, MPI_Status* status) {
  platform_simulation_charge();
  // Accepts up to a whole pack buffer from the given source and tag.
  const int32_t code = MPI_Recv(buffer, kPackBufferSize, MPI_PACKED, source, tag, MPI_COMM_WORLD, status);
  int bytes = 0;
  // Traffic changes only when both the receive and the byte count succeed.
  if (code == MPI_SUCCESS && MPI_Get_count(status, MPI_PACKED, &bytes) == MPI_SUCCESS) {
    ++Traffic.nReceived;
    Traffic.nBytesReceived += bytes;
  }
  return code;
}

const MessageTraffic& MPIWrapper_Traffic() { return Traffic; }

int32_t MPIWrapper_Get_count(const MPI_Status* status, int32_t* count) {
  int bytes = 0;
  const int32_t code = MPI_Get_count(status, MPI_PACKED, &bytes);
  // The caller's count is left unchanged on failure.
  if (code == MPI_SUCCESS) *count = bytes;
  return code;
}

int32_t MPIWrapper_Pack_INT(int32_t value, void* buffer, int32_t* position) {
  return pack(&value, 1, MPI_INT, buffer, position);
}

int32_t MPIWrapper_Pack_INT64(int64_t value, void* buffer, int32_t* position) {
  // Widened to the type of MPI_LONG_LONG_INT so that the MPI datatype matches the memory it reads.
  long long wide = value;
  return pack(&wide, 1, MPI_LONG_LONG_INT, buffer, position);
}

int32_t MPIWrapper_Pack_UINT64(uint64_t value, void* buffer, int32_t* position) {
  unsigned long long wide = value;
  return pack(&wide, 1, MPI_UNSIGNED_LONG_LONG, buffer, position);
}

int32_t MPIWrapper_Pack_DOUBLE(double value, void* buffer, int32_t* position) {
  return pack(&value, 1, MPI_DOUBLE, buffer, position);
}

int32_t MPIWrapper_Pack_BOOL(int32_t value, void* buffer, int32_t* position) {
  // Any nonzero value travels as 1.
  return MPIWrapper_Pack_INT(value != 0 ? 1 : 0, buffer, position);
}

int32_t MPIWrapper_Pack_STR(const char* text, void* buffer, int32_t* position) {
  // The length goes first as an int, followed by the characters without their terminator.
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  const int32_t code = MPIWrapper_Pack_INT(length, buffer, position);
  if (code != MPI_SUCCESS) return code;
  return pack(text, length, MPI_CHAR, buffer, position);
}

int32_t MPIWrapper_Pack_USHORT_ARRAY(int32_t count, const uint16_t* values, void* buffer, int32_t* position) {
  const int32_t code = MPIWrapper_Pack_INT(count, buffer, position);
  if (code != MPI_SUCCESS) return code;
  return pack(values, count, MPI_UNSIGNED_SHORT, buffer, position);
}

int32_t MPIWrapper_Unpack_INT(const void* buffer, int32_t* position, int32_t* value) {
  return unpack_value(buffer, position, value, MPI_INT);
}

int32_t MPIWrapper_Unpack_INT64(const void* buffer, int32_t* position, int64_t* value) {
  // Seeded with the caller's value, so the write-back after a failed unpack restores what was
  // there.
  long long wide = *value;
  const int32_t code = unpack_value(buffer, position, &wide, MPI_LONG_LONG_INT);
  *value = wide;
  return code;
}

int32_t MPIWrapper_Unpack_UINT64(const void* buffer, int32_t* position, uint64_t* value) {
  unsigned long long wide = *value;
  const int32_t code = unpack_value(buffer, position, &wide, MPI_UNSIGNED_LONG_LONG);
  *value = wide;
  return code;
}

int32_t MPIWrapper_Unpack_DOUBLE(const void* buffer, int32_t* position, double* value) {
  return unpack_value(buffer, position, value, MPI_DOUBLE);
}

int32_t MPIWrapper_Unpack_BOOL(const void* buffer, int32_t* position, int32_t* value) {
  int32_t read = 0;
  const int32_t code = MPIWrapper_Unpack_INT(buffer, position, &read);
  // The result is normalised to 0 or 1, and the caller's value is unchanged on failure.
  if (code == MPI_SUCCESS) *value = read != 0 ? 1 : 0;
  return code;
}

int32_t MPIWrapper_Unpack_STR(const void* buffer, int32_t* position, char* text, int32_t capacity) {
  int32_t length = 0;
  int32_t code = MPIWrapper_Unpack_INT(buffer, position, &length);
  if (code != MPI_SUCCESS) return code;
  // Keeps one place for the terminator. With capacity 64, lengths from 0 to 63 are accepted.
  if (length < 0 || length >= capacity) return MPI_ERR_TRUNCATE;
  code = unpack(buffer, position, text, length, MPI_CHAR);
  // A failed character unpack leaves an empty string rather than partial text.
  text[code == MPI_SUCCESS ? length : 0] = '\0';
  return code;
}

int32_t MPIWrapper_Unpack_USHORT_ARRAY(const void* buffer, int32_t* position, int32_t* count, uint16_t* values,
                                       int32_t capacity) {
  int32_t read = 0;
  const int32_t code = MPIWrapper_Unpack_INT(buffer, position, &read);
  if (code != MPI_SUCCESS) return code;
  if (read < 0 || read > capacity) return MPI_ERR_TRUNCATE;
  *count = read;
  return unpack(buffer, position, values, read, MPI_UNSIGNED_SHORT);
}
