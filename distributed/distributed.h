#pragma once
// The distributed search (Young Brothers Wait Concept), start here.
//
// Every process searches with the single-process search of search/, a stack
// of suspended nodes; every process is a master for the nodes of its own
// stack. A node's moves after its eldest brothers may go to other processes
// (slaves), which search them as work items and send the results back. The
// search meets this layer only through its hooks (search/search_hooks.h), the
// transport only through the handler table (cluster/search_handlers.h);
// distributed_register() installs both.
//
// One work item, from the request to the result:
//  1. A supporting rank asks: its loop, distributed_non_root_master_loop()
//     (non_root_master.cpp), calls YBWCManager_CheckSendRequestForWork
//     (work_requests.cpp), which picks a rank and sends
//     REQUEST_TYPE_SLAVE_TRY_TO_GET_WORK.
//  2. The master takes the request in YBWCManager_ServiceMessages
//     (cluster/message_service.cpp), which dispatches it through
//     RequestDispatcher_Dispatch (cluster/message_dispatch.cpp) to
//     YBWCManager_CheckSendWorkToSlave (work_distribution.cpp): it scans the
//     stack and sends the move as RESULT_TYPE_MASTER_WORK_AVAILABLE
//     (Stack_SendWorkToSLave), or parks the request until a node can give a
//     move (parked_requests.cpp), or answers "no work available".
//  3. The slave's ResultDispatcher_Dispatch hands the answer to
//     YBWCManager_ActionsForWorkAnswer (work_requests.cpp); a refusal sets the
//     pause before the next request, a work item goes to
//     pellam_actions_for_work_available_received (work_item.cpp), which
//     rebuilds the node and searches the move.
//  4. Meanwhile the master may stop the item or narrow its window
//     (Stack_StopEntry, Stack_UpdateSearchWindowForEntry in stack_slaves.cpp);
//     the slave acts on them in item_updates.cpp, a narrower window possibly
//     making the item run again.
//  5. The slave sends REQUEST_TYPE_SLAVE_PROCESS_SEARCH_RESULT
//     (send_best_move_result, work_item.cpp) and asks again. The master's
//     YBWCManager_ActionsForSlaveResult (slave_result.cpp) merges it into the
//     entry that gave the move; a value at beta stops the entry's other
//     slaves (Stack_StopEntry), a raised alpha goes to them as a narrower
//     window (Stack_UpdateSearchWindowForEntry) and, with direct updates,
//     narrows the entries above it (window_propagation.cpp).
//  6. A node that has handed out all its moves waits for them in
//     Stack_WaitForSlaves (stack_slaves.cpp), servicing messages; with "Help
//     Slaves While Waiting" it searches work of its own slaves meanwhile
//     (helping.cpp).
// The root master's searches start and end the job's search
// (search_control.cpp); what the layer remembers between calls is one record
// (distributed_state.h).
struct YBWCManager;

// Connects the distributed search to the dispatcher's handler table and the
// search's hooks. The process entry calls it once, before MPI starts; a
// program that never calls it searches alone.
void distributed_register();

// The loop of every rank but the root master until the root master shuts it
// down: messages, parked requests, its own work requests, and a pause while
// it has nothing to do.
void distributed_non_root_master_loop(YBWCManager* manager);
