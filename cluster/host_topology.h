#pragma once
// Which ranks share a host: the broadcast targets (the lowest rank of every
// other host), whether this process is the lowest rank of its own host, and
// whether the table broadcasts are needed; and the priority of the processes
// that run beside the root master (and its GUI).
#include <cstdint>

struct YBWCManager;

// Sets the handlers' bSameNode and broadcast-target flags and the manager's
// bHashTableMaster, bHasHashTableBroadcastTargets and broadcast switches from
// the processor names in the handlers; logs the decisions.
void YBWCManager_AnalyzeHostTopology(YBWCManager* manager);
// A rank of a host that already has as many searching ranks as the host has
// processors ("Searching Processes Per Host" when set) stands by: it takes
// part in the job, but asks nobody for work and is asked by nobody, so that
// the ranks that search keep whole processors instead of sharing them. Every
// rank judges a host by its own processor count.
bool YBWCManager_RankStandsBy(const YBWCManager* manager, int32_t rank);
// Logs that this rank stands by, when it does (at log-on and when the option changes).
void YBWCManager_LogStandingBy(const YBWCManager* manager);
// Ranks of this process's host that search, and its ranks in all.
int32_t YBWCManager_SearchingRanksOfHost(const YBWCManager* manager);
int32_t YBWCManager_RanksOfHost(const YBWCManager* manager);
// A non root master on the root master's host runs below normal priority
// while "Lower Process Priority To Favor GUI Updates" is on, else at normal
// priority; processes on other hosts are left alone.
void YBWCManager_AdjustProcessPriority(YBWCManager* manager);
