// Malformed messages, once for every message layout: a message cut off before
// any of its fields, a text longer than its field, a list longer than its
// array or with a count below zero, a chunk count beyond a chunk and an index
// outside its table are refused when read, and nothing is written past the
// record (a refused text is not kept, a refused count never exceeds its
// array). A type nobody knows is read alone and refused by its dispatcher.
// (The fuzz target throws arbitrary bytes at the same reading.)
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cluster/message_dispatch.h"
#include "cluster/message_layout.h"
#include "message_test_util.h"
#include "support/wire.h"

namespace {

template <typename T>
T& at(void* record, uint32_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

void delete_record(Request* record) { Request_Destruct(record); }
void delete_record(Result* record) { Result_Destruct(record); }

// The first value an index field accepts, and one it refuses.
int32_t accepted_value(const MessageField& field) {
  for (int32_t v = 0; v < 100000; ++v)
    if (field.accepts(v)) return v;
  return 0;
}
int32_t refused_value(const MessageField& field) {
  for (int32_t v : {-1, -1000, 100000, 4096, 999})
    if (!field.accepts(v)) return v;
  return -1;
}

// What one field is made of in the message under construction.
enum class Fault { None, Longer, Negative, Refused };

class MalformedMessage : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    manager_->nSize = 2;  // a name list of two names
    // Every optional part travels.
    manager_->pConfiguration->bTransmitHistoryTable = 1;
    manager_->pConfiguration->bTransmitHistTotTable = 1;
  }

  static bool present(const MessageField& field) {
    return field.present == nullptr || field.present(*YBWCManager_GetInstance()->pConfiguration);
  }

  // Packs a valid value of the field, or the fault asked for.
  void pack(RawMessage& raw, const MessageField& field, Fault fault) {
    const int32_t capacity = field.terminated ? field.limit - 1 : field.limit;
    switch (field.kind) {
      case FieldKind::Int:
        raw.Int(field.accepts == nullptr ? 1 : fault == Fault::Refused ? refused_value(field) : accepted_value(field));
        break;
      case FieldKind::Int64: raw.Int64(1); break;
      case FieldKind::Uint64: raw.Uint64(1); break;
      case FieldKind::Double: raw.Double(1.0); break;
      case FieldKind::Bool: raw.Bool(true); break;
      case FieldKind::Text: raw.Str(std::string(fault == Fault::Longer ? field.limit + 1 : 1, 't')); break;
      case FieldKind::Name: raw.Str(std::string(fault == Fault::Longer ? field.limit : 1, 'n')); break;
      case FieldKind::Moves:
        if (fault == Fault::Negative) {
          raw.Int(-7);
        } else {
          raw.Array(std::vector<uint16_t>(fault == Fault::Longer ? capacity + 1 : 1, 796));
        }
        break;
      case FieldKind::NameList:
        for (int32_t rank = 0; rank < manager_->nSize; ++rank) raw.Str("host");
        break;
      case FieldKind::TransChunk:
        raw.Int(fault == Fault::Longer ? field.limit + 1 : fault == Fault::Negative ? -1 : 1);
        if (fault == Fault::None) {
          raw.Uint64(0x123456789abcdefULL);
          for (int i = 0; i < 4; ++i) raw.Int(1);
        }
        break;
    }
  }

  // The faults a field can carry.
  static std::vector<Fault> faults_of(const MessageField& field) {
    switch (field.kind) {
      case FieldKind::Text:
      case FieldKind::Name: return {Fault::Longer};
      case FieldKind::Moves:
      case FieldKind::TransChunk: return {Fault::Longer, Fault::Negative};
      case FieldKind::Int: return field.accepts != nullptr ? std::vector<Fault>{Fault::Refused} : std::vector<Fault>{};
      default: return {};
    }
  }

  // Runs `check` on the record read from a message of `type` whose fields
  // before `index` are valid and whose field `index` carries `fault` (with
  // Fault::None and index = count: the whole message, valid); `cut` reads
  // only what comes before field `index`.
  template <typename Record, typename Check>
  void read(int32_t type, const MessageLayout& layout, int32_t index, Fault fault, bool cut, Check check) {
    RawMessage raw;
    raw.Int(type);
    for (int32_t i = 0; i < layout.count && i <= index; ++i) {
      if (!present(layout.fields[i])) continue;
      if (i == index && cut) break;
      pack(raw, layout.fields[i], i == index ? fault : Fault::None);
    }
    int32_t code = -1;
    Record* received;
    if constexpr (std::is_same_v<Record, Request>)
      received = receive_request(raw.buffer, &code, 3, raw.position);
    else
      received = receive_result(raw.buffer, &code, 2, raw.position);
    check(received, code);
    delete_record(received);
  }

  template <typename Record>
  void every_fault(int32_t type, const MessageLayout& layout, const char* type_name) {
    SCOPED_TRACE(type_name);
    read<Record>(type, layout, layout.count, Fault::None, false,
                 [](Record*, int32_t code) { EXPECT_EQ(code, 0) << "the valid message"; });
    for (int32_t i = 0; i < layout.count; ++i) {
      const MessageField& field = layout.fields[i];
      if (!present(field)) continue;
      SCOPED_TRACE(field.name);
      read<Record>(type, layout, i, Fault::None, true,
                   [](Record*, int32_t code) { EXPECT_NE(code, 0) << "cut off before the field"; });
      for (Fault fault : faults_of(field)) {
        read<Record>(type, layout, i, fault, false, [&](Record* record, int32_t code) {
          EXPECT_NE(code, 0) << "fault " << static_cast<int>(fault);
          if (field.kind == FieldKind::Int) {
            EXPECT_EQ(code, kMessageErrorCode);
          }
          if (field.kind == FieldKind::Text) {
            EXPECT_EQ(at<char*>(record, field.offset), nullptr);
          }
          if (field.kind == FieldKind::Moves || field.kind == FieldKind::TransChunk) {
            const int32_t capacity = field.terminated ? field.limit - 1 : field.limit;
            EXPECT_LE(at<int32_t>(record, field.offset), capacity);
            EXPECT_GE(at<int32_t>(record, field.offset), -1);
          }
        });
      }
    }
  }
};

TEST_F(MalformedMessage, EveryFieldOfEveryLayoutRefusesWhatCannotBeItsOwn) {
  int layouts = 0;
  for (int32_t type = 0; type < REQUEST_TYPE_COUNT; ++type) {
    const MessageLayout& layout = request_layout(type);
    if (layout.count == 0) continue;
    ++layouts;
    every_fault<Request>(type, layout, request_type_name(type));
  }
  for (int32_t type = 0; type < RESULT_TYPE_COUNT; ++type) {
    const MessageLayout& layout = result_layout(type);
    if (layout.count == 0) continue;
    ++layouts;
    every_fault<Result>(type, layout, result_type_name(type));
  }
  EXPECT_GT(layouts, 10);
}

// A record of a type nobody knows, with one more field after the type: read
// alone (`unread`, the field's value before reading, stays) and refused.
template <typename Record>
void unknown_type_is_refused(int32_t type, Record* (*receive)(const char*, int32_t*, int32_t, int32_t),
                             int32_t (*dispatch)(Record*), int32_t unread) {
  RawMessage raw;
  raw.Int(type);
  raw.Int(5);
  int32_t code = -1;
  Record* received = receive(raw.buffer, &code, 1, kPackBufferSize);
  EXPECT_EQ(code, 0) << type;
  EXPECT_EQ(received->nType, type);
  EXPECT_EQ(received->nSyncPositionId, unread) << "nothing read after the type";
  if constexpr (std::is_same_v<Record, Request>) received->bParametersUnread = 0;
  EXPECT_EQ(dispatch(received), 15) << type;
  delete_record(received);
}

TEST_F(MalformedMessage, UnknownTypesAreReadAloneAndRefusedByTheirDispatcher) {
  for (int32_t type : {0, int32_t{REQUEST_TYPE_COUNT}, 99, -1})
    unknown_type_is_refused<Request>(type, receive_request, RequestDispatcher_Dispatch, -1);
  for (int32_t type : {0, int32_t{RESULT_TYPE_COUNT}, 1000, -8})
    unknown_type_is_refused<Result>(type, receive_result, ResultDispatcher_Dispatch, -2);
}

}  // namespace
