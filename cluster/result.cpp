/*
 * Builds, packs, unpacks and sends Result messages. Every initialiser stores its fields in the
 * record and packs at once through fill, which logs a failed packing under the initialiser's name.
 * The packing code is kept in nPackCode, and Result_Send hands it to the shared send helper, so a
 * record that was never packed or failed to pack is refused there. Packing and unpacking both
 * start at position 0 and walk the per-type layout from result_layout, so both sides read fields
 * in the same wire order. Unpacking is bounded by nReceivedLength, which stays the whole buffer
 * unless the receive sets it lower.
 */
#include "cluster/result.h"

#include <cstdlib>
#include <cstring>

#include "base/configuration.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "chess/history.h"
#include "cluster/message_fields.h"
#include "cluster/message_layout.h"

namespace {

constexpr const char* kFill = "Result_FillParameterIntoBuffer";
constexpr const char* kGet = "Result_GetParameterFromBuffer";

// Returns the packing code unchanged, so each initialiser's return value is the code of its
// packing; the log only adds which initialiser failed.
int32_t fill(Result* result, const char* initialiser) {
  const int32_t code = Result_FillParameterIntoBuffer(result);
  if (code != 0)
    QLOG(1, "ERROR %s(... failed at Result_FillParameterIntoBuffer(..., errorcode = %d\n", initialiser, code);
  return code;
}

// Used for the types whose initialiser sets no field beyond the type, or sets its fields first, as
// the logoff initialiser does with nTotalNodes.
int32_t init_plain(Result* result, ResultType type, const char* initialiser) {
  result->nType = type;
  return fill(result, initialiser);
}

}  // namespace

// memset zeroes every field, including the pointers and counts; the lines below then set the
// sentinels. The ranks and indices become -1, and the sync position and work ids become -2.
// nPackCode starts as an error, so Result_Send refuses a record until one packing has succeeded.
Result* Result_Construct() {
  auto* result = static_cast<Result*>(my_malloc(sizeof(Result)));
  std::memset(result, 0, sizeof *result);
  result->nSource = -1;
  result->nDestination = -1;
  result->mpiRequest = MPI_REQUEST_NULL;
  result->nSyncPositionId = -2;
  result->nWorkId = -2;
  result->nStackIndex = -1;
  result->nMoveListIndex = -1;
  result->nMoveAheadListCount = -1;
  result->nKillerListCount = -1;
  result->nHistoryTableCount = -1;
  result->nHistTotTableCount = -1;
  result->nHistHitTableCount = -1;
  result->nReceivedLength = kPackBufferSize;
  result->nPackCode = kMessageErrorCode;  // nothing packed yet
  return result;
}

// Only the record is freed: pPV, pMoveAheadList, pKillerList and the table pointers are stored by
// the initialisers but never freed here.
void Result_Destruct(Result* result) { std::free(result); }

int32_t Result_InitNonRootMasterLogon(Result* result) {
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_LOGON, "Result_InitNonRootMasterLogon");
}

int32_t Result_InitNonRootMasterLogoff(Result* result) {
  // Read now, so the count sent is the manager's value at the moment of logoff.
  result->nTotalNodes = YBWCManager_GetInstance()->nTotalNodes;
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_LOGOFF, "Result_InitNonRootMasterLogoff");
}

int32_t Result_InitNonRootMasterShutdown(Result* result) {
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_SHUTDOWN, "Result_InitNonRootMasterShutdown");
}

int32_t Result_InitNonRootMasterRemoteTest(Result* result, int32_t nBestMove, int32_t nBestValue, int32_t nFlags,
                                           int32_t nDepth, int32_t nMaxDepth, int32_t nPVLength, const uint16_t* pPV,
                                           int32_t bPonderMoveOk, double dTime, double dSpeed, double dCPU,
                                           int64_t nNodes) {
  result->nType = RESULT_TYPE_NON_ROOT_MASTER_REMOTE_TEST;
  result->nBestMove = nBestMove;
  result->nBestValue = nBestValue;
  result->nFlags = nFlags;
  result->nDepth = nDepth;
  result->nMaxDepth = nMaxDepth;
  result->nPVLength = nPVLength;
  // Only the pointer is stored, but fill packs before this call returns, so the caller's array
  // need only stay valid for the duration of the call.
  result->pPV = pPV;
  result->bPonderMoveOk = bPonderMoveOk;
  result->dTime = dTime;
  result->dSpeed = dSpeed;
  result->dCPU = dCPU;
  result->nNodes = nNodes;
  return fill(result, "Result_InitNonRootMasterRemoteTest");
}

int32_t Result_InitNonRootMasterSyncNewGame(Result* result) {
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_SYNC_NEW_GAME, "Result_InitNonRootMasterSyncNewGame");
}

int32_t Result_InitNonRootMasterSyncSetOption(Result* result) {
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_SYNC_SET_OPTION, "Result_InitNonRootMasterSyncSetOption");
}

int32_t Result_InitMasterNoWorkAvailable(Result* result, int32_t nSyncPositionId) {
  result->nType = RESULT_TYPE_MASTER_NO_WORK_AVAILABLE;
  result->nSyncPositionId = nSyncPositionId;
  return fill(result, "Result_InitMasterNoWorkAvailable");
}

int32_t Result_InitMasterWorkAvailable(Result* result, int32_t nStackIndex, int32_t nMoveListIndex,
                                       int32_t nCallType, int32_t nReturnPosition, int32_t nMove, int32_t nDepth,
                                       int32_t nNewDepth, int32_t nHeight, int32_t bExtended, int32_t bInPV,
                                       int32_t nPlayedNb, int32_t nHistoryValue, int32_t nAlpha, int32_t nBeta,
                                       int32_t nTransDate,
                                       int32_t bGoodCap, int32_t nMoveAheadListCount, const uint16_t* pMoveAheadList,
                                       int32_t nKillerListCount, const uint16_t* pKillerList) {
  result->nType = RESULT_TYPE_MASTER_WORK_AVAILABLE;
  result->nSyncPositionId = YBWCManager_GetInstance()->nSyncPositionId;
  // Pre-increment: with the counter at 0 the first work item gets id 1. The counter advances even
  // if the packing below fails, so a failed item uses up its id.
  result->nWorkId = ++MessageContext_GetInstance()->nWorkIdCounter;
  result->nStackIndex = nStackIndex;
  result->nMoveListIndex = nMoveListIndex;
  result->nCallType = nCallType;
  result->nReturnPosition = nReturnPosition;
  result->nMove = nMove;
  result->nDepth = nDepth;
  result->nNewDepth = nNewDepth;
  result->nHeight = nHeight;
  result->bExtended = bExtended;
  result->bInPV = bInPV;
  result->nPlayedNb = nPlayedNb;
  result->nHistoryValue = nHistoryValue;
  result->nAlpha = nAlpha;
  result->nBeta = nBeta;
  result->nTransDate = nTransDate;
  result->bGoodCap = bGoodCap;
  result->nMoveAheadListCount = nMoveAheadListCount;
  result->pMoveAheadList = pMoveAheadList;
  result->nKillerListCount = nKillerListCount;
  result->pKillerList = pKillerList;
  // Sent only when the configuration attaches them (a missing block fails).
  result->nHistoryTableCount = HistorySize;
  result->nHistTotTableCount = HistorySize;
  result->nHistHitTableCount = HistorySize;
  result->pHistoryTable = gpHistory != nullptr ? gpHistory->History : nullptr;
  result->pHistTotTable = gpHistory != nullptr ? gpHistory->HistTot : nullptr;
  result->pHistHitTable = gpHistory != nullptr ? gpHistory->HistHit : nullptr;
  return fill(result, "Result_InitMasterWorkAvailable");
}

int32_t Result_InitNonRootMasterHeartbeat(Result* result) {
  return init_plain(result, RESULT_TYPE_NON_ROOT_MASTER_HEARTBEAT, "Result_InitNonRootMasterHeartbeat");
}

int32_t Result_InitSyncAfterBroadcast(Result* result) {
  return init_plain(result, RESULT_TYPE_SYNC_AFTER_BROADCAST, "Result_InitSyncAfterBroadcast");
}

// Always packs from position 0, so a second call overwrites the first. nPackCode is updated on
// failure too, so a failed repack also blocks a record that had packed well before.
int32_t Result_FillParameterIntoBuffer(Result* result) {
  result->nPosition = 0;
  MessagePacker packer(kFill, result->buffer, &result->nPosition);
  packer.Int(result->nType, "pThis->nType");
  // The type is written before this check, but an out-of-range type such as RESULT_TYPE_COUNT
  // fails with kMessageErrorCode, and none of its fields are packed.
  if (result->nType < 0 || result->nType >= RESULT_TYPE_COUNT) {
    packer.Fail(kMessageErrorCode, "switch(pThis->nType) (default)");
  } else if (packer.ok()) {
    if (result->nType == RESULT_TYPE_NON_ROOT_MASTER_LOGON) {
      // The name is read while packing, as the host reports it now.
      int32_t length = 0;
      // A failing name lookup stops the packing before the layout runs, and its code becomes the
      // packing code.
      packer.Fail(MPIWrapper_Get_processor_name(result->sProcessorName, &length), "MPIWrapper_Get_processor_name");
    }
    if (packer.ok())
      packer.Adopt(layout_pack(result_layout(result->nType), result, result->buffer, &result->nPosition, kFill));
  }
  result->nPackCode = packer.code();
  return packer.code();
}

// Reads only the type, then bounds every later field by nReceivedLength.
int32_t Result_GetParameterFromBuffer(Result* result) {
  result->nPosition = 0;
  MessageUnpacker unpacker(kGet, result->buffer, &result->nPosition);
  int32_t type = RESULT_TYPE_UNDEFINED;
  unpacker.Int(&type, "pThis->nType");
  // Checked only after a successful read, since a failed read is reported at 321 with its own
  // code. For example, a receive of fewer bytes than the packed type is refused as truncated.
  if (unpacker.ok() && result->nPosition > result->nReceivedLength) {
    QLOG(1, "ERROR %s(... %d bytes received, no type, errorcode = %d\n", kGet, result->nReceivedLength,
         MPI_ERR_TRUNCATE);
    return MPI_ERR_TRUNCATE;
  }
  if (!unpacker.ok()) return unpacker.code();
  // A type this process does not know is kept alone; the dispatcher refuses it.
  result->nType = type;
  QLOG(6, "Result received from processor <%d>, Type = %d <%s>\n", result->nSource, type, result_type_name(type));
  const int32_t code =
      layout_unpack(result_layout(type), result, result->buffer, &result->nPosition, result->nReceivedLength, kGet);
  // Derived only after a successful unpack of a work item: nPlayedNb 0 gives 1, and nPlayedNb 3
  // gives 0.
  if (code == 0 && type == RESULT_TYPE_MASTER_WORK_AVAILABLE) result->bNoMovePlayedYet = result->nPlayedNb < 1 ? 1 : 0;
  return code;
}

const char* Result_GetTypeName(Result* result) {
  // strncpy writes no terminator when the name fills kTypeNameMaxLength bytes, hence the explicit
  // one. The pointer returned is into the record, and it is overwritten by the next call.
  std::strncpy(result->sTypeName, result_type_name(result->nType), kTypeNameMaxLength);
  result->sTypeName[kTypeNameMaxLength] = '\0';
  return result->sTypeName;
}

int32_t Result_Send(Result* result) {
  const int32_t code = message_issue_send("Result_Send", result->buffer, result->nPosition, result->nPackCode,
                                          result->nDestination, MESSAGE_TAG_RESULT, &result->mpiRequest,
                                          &result->bSendCancelled);
  // If the send could not be issued, there is no wait for the destination's queues.
  if (code != 0) return code;
  return message_wait_for_sends("Result_Send", result->nDestination, true);
}

bool Result_IsSendPending(Result* result) {
  return message_is_send_pending("Result_IsSendPending", &result->mpiRequest, result->bSendCancelled,
                                 result->nDestination);
}
