#pragma once
// Messages as a peer sees them: a packed buffer taken in by a fresh record,
// a reader of packed fields in wire order, and a builder of hand-made
// messages for contents no initialiser would produce.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstring>
#include <string>
#include <vector>

#include "cluster/message_types.h"
#include "cluster/mpi_wrapper.h"
#include "cluster/request.h"
#include "cluster/result.h"

// The first `length` bytes of `buffer` (all of it by default) received from
// `source` by a fresh record, its fields read; `code` is the reading's
// result. The caller destructs the record.
template <typename Record>
Record* receive_into(Record* received, int32_t (*read)(Record*), const char* buffer, int32_t* code, int32_t source,
                     int32_t length) {
  std::memcpy(received->buffer, buffer, kPackBufferSize);
  received->nSource = source;
  received->nReceivedLength = length;
  *code = read(received);
  return received;
}

inline Request* receive_request(const char* buffer, int32_t* code, int32_t source = 3,
                                int32_t length = kPackBufferSize) {
  return receive_into(Request_Construct(), Request_GetParameterFromBuffer, buffer, code, source, length);
}

inline Result* receive_result(const char* buffer, int32_t* code, int32_t source = 2,
                              int32_t length = kPackBufferSize) {
  return receive_into(Result_Construct(), Result_GetParameterFromBuffer, buffer, code, source, length);
}

inline Request* receive(const Request* sent, int32_t* code) { return receive_request(sent->buffer, code); }
inline Result* receive(const Result* sent, int32_t* code) { return receive_result(sent->buffer, code); }

// Reads a packed message field by field, the way a peer's MPI sees it.
class WireReader {
 public:
  explicit WireReader(const char* buffer) : buffer_(buffer) {}
  int32_t Int() {
    int32_t v = -99999;
    EXPECT_EQ(MPIWrapper_Unpack_INT(buffer_, &position_, &v), MPI_SUCCESS);
    return v;
  }
  int64_t Int64() {
    int64_t v = -99999;
    EXPECT_EQ(MPIWrapper_Unpack_INT64(buffer_, &position_, &v), MPI_SUCCESS);
    return v;
  }
  uint64_t Uint64() {
    uint64_t v = 0;
    EXPECT_EQ(MPIWrapper_Unpack_UINT64(buffer_, &position_, &v), MPI_SUCCESS);
    return v;
  }
  double Double() {
    double v = -1;
    EXPECT_EQ(MPIWrapper_Unpack_DOUBLE(buffer_, &position_, &v), MPI_SUCCESS);
    return v;
  }
  std::string Str() {
    char text[9000];
    EXPECT_EQ(MPIWrapper_Unpack_STR(buffer_, &position_, text, sizeof text), MPI_SUCCESS);
    return text;
  }
  std::vector<uint16_t> Array() {
    std::vector<uint16_t> values(1024);
    int32_t count = -1;
    EXPECT_EQ(MPIWrapper_Unpack_USHORT_ARRAY(buffer_, &position_, &count, values.data(), 1024), MPI_SUCCESS);
    values.resize(count < 0 ? 0 : count);
    return values;
  }
  int32_t position() const { return position_; }

 private:
  const char* buffer_;
  int32_t position_ = 0;
};

// A hand-made message: its type and fields packed one by one.
struct RawMessage {
  char buffer[kPackBufferSize] = {};
  int32_t position = 0;
  void Int(int32_t v) { ASSERT_EQ(MPIWrapper_Pack_INT(v, buffer, &position), MPI_SUCCESS); }
  void Int64(int64_t v) { ASSERT_EQ(MPIWrapper_Pack_INT64(v, buffer, &position), MPI_SUCCESS); }
  void Uint64(uint64_t v) { ASSERT_EQ(MPIWrapper_Pack_UINT64(v, buffer, &position), MPI_SUCCESS); }
  void Double(double v) { ASSERT_EQ(MPIWrapper_Pack_DOUBLE(v, buffer, &position), MPI_SUCCESS); }
  void Bool(bool v) { ASSERT_EQ(MPIWrapper_Pack_BOOL(v ? 1 : 0, buffer, &position), MPI_SUCCESS); }
  void Str(const std::string& s) { ASSERT_EQ(MPIWrapper_Pack_STR(s.c_str(), buffer, &position), MPI_SUCCESS); }
  void Array(const std::vector<uint16_t>& v) {
    ASSERT_EQ(MPIWrapper_Pack_USHORT_ARRAY(static_cast<int32_t>(v.size()), v.data(), buffer, &position), MPI_SUCCESS);
  }
};
