#include "supervisor/supervisor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "sharing/job_segments.h"
#include "supervisor/relay_output.h"
#include "supervisor/session_state.h"

namespace {

constexpr int kPollMs = 20;
constexpr int64_t kSnapshotIntervalMs = 1000;
constexpr int64_t kRestartWindowMs = 60000;
constexpr int64_t kQuitWaitMs = 10000;
// Longer than any orderly end of the job takes (the wait for its quit included).
constexpr uint32_t kSignalGraceSeconds = 20;
constexpr int64_t kStatusWaitMs = 300;
// How long a launcher may leave the processes it started ended but unreaped
// before the job counts as ended (the launcher of one MPI can hang in its own
// end after a rank was killed, its output still open).
constexpr int64_t kLauncherAloneMs = 2000;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "quorrel-supervise: %s\n", text);
  std::fflush(stderr);
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Takes the complete lines out of a buffer, without their line ends.
std::vector<std::string> take_lines(std::string& buffer) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(buffer.substr(begin, end - begin));
  buffer.erase(0, begin);
  return lines;
}

bool starts_with(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

class Supervisor {
 public:
  explicit Supervisor(const SupervisorSettings& settings) : settings_(settings) {}

  int run() {
    if (!platform_supervise_descendants()) log_line("warning: orphans of the job cannot be adopted");
    // A signal only sets a flag (the wait for input returns at once) and the
    // job is ended in order; should that take too long, the supervisor ends anyway.
    platform_termination_signals_install(kSignalGraceSeconds, 1);
    std::string error;
    if (platform_child_start(job_, settings_.command, &error)) {
      phase_ = Phase::Live;  // the GUI's own handshake goes through
    } else {
      log_line("could not start %s", error.c_str());
      ++start_failures_;
      restart_began_ms_ = platform_tick_ms();
      start_again();
    }
    while (exit_code_ < 0) step();
    return exit_code_;
  }

 private:
  enum class Phase { Live, Handshake, Restoring };

  void step() {
    if (const int signal_number = platform_termination_signal()) {
      log_line("signal %d: ending the engine job", signal_number);
      finish(true, 0);
      return;
    }
    platform_wait_readable({gui_closed_ ? -1 : 0, job_.nOutputFd}, kPollMs);
    read_gui();
    if (exit_code_ >= 0) return;
    read_job();
    if (exit_code_ >= 0) return;
    const int64_t now = platform_tick_ms();
    if (now >= next_snapshot_ms_) {
      snapshot_job();
      if (launcher_left_alone(now)) {
        log_line("the engine job's processes have ended but its launcher has not for %lld ms; ending it",
                 static_cast<long long>(now - launcher_alone_since_ms_));
        job_ended();
        return;
      }
    }
    if (phase_ != Phase::Live && now >= ready_deadline_ms_) {
      log_line("the engine job was not ready within %lld ms", static_cast<long long>(settings_.nStartTimeoutMs));
      job_ended();
    }
  }

  // ---- The GUI's side ----

  void read_gui() {
    if (gui_closed_) return;
    const ReadAvailable result = platform_read_available(0, gui_input_);
    for (const std::string& line : take_lines(gui_input_)) {
      gui_line(line);
      if (exit_code_ >= 0) return;
    }
    if (result != ReadAvailable::End) return;
    gui_closed_ = true;
    if (!gui_input_.empty()) gui_line(gui_input_);  // a last line without its line end
    if (exit_code_ >= 0) return;
    finish(false, 0);
  }

  void gui_line(const std::string& raw) {
    // The command loop drops a carriage return before the newline; so does the record.
    const std::string line = !raw.empty() && raw.back() == '\r' ? raw.substr(0, raw.size() - 1) : raw;
    const GuiLine kind = session_.record(line, platform_tick_ms());
    if (kind == GuiLine::Quit) {
      finish(true, 0);
    } else if (phase_ == Phase::Live) {
      send_gui_line(raw, kind);
    } else if (kind != GuiLine::Recorded) {
      queued_.push_back(raw);  // the restore brings back what the others did
    }
  }

  void send_gui_line(const std::string& raw, GuiLine kind) {
    if (kind == GuiLine::Uci) ++sent_uci_;
    if (kind == GuiLine::IsReady) ++sent_isready_;
    platform_child_write(job_, raw + "\n");  // a job that has gone is noticed by its end
  }

  void tell_gui(const std::string& line) {
    if (!supervisor_relay_line(line)) gui_closed_output_ = true;
  }

  // ---- The job's side ----

  void read_job() {
    if (job_.nOutputFd < 0) return;
    const ReadAvailable result = platform_read_available(job_.nOutputFd, job_output_);
    for (const std::string& line : take_lines(job_output_)) {
      job_line(line);
      if (exit_code_ >= 0 || job_.nOutputFd < 0) return;
    }
    if (result == ReadAvailable::End || platform_child_ended(job_)) {
      if (result != ReadAvailable::End) {
        // Lines written just before the end (a "bestmove") still count.
        platform_read_available(job_.nOutputFd, job_output_);
        for (const std::string& line : take_lines(job_output_)) job_line(line);
      }
      job_ended();
    }
  }

  void job_line(const std::string& line) {
    if (!job_started_) {
      job_started_ = true;
      snapshot_job();  // the launcher's proxies name the job's segments
    }
    switch (phase_) {
      case Phase::Live:
        if (starts_with(line, "bestmove")) session_.search_ended();
        if (line == "uciok" && sent_uci_ > 0) --sent_uci_;
        if (line == "readyok" && sent_isready_ > 0) --sent_isready_;
        tell_gui(line);
        return;
      case Phase::Handshake:
        if (owed_uciok_) tell_gui(line);  // the dead job never answered the GUI's "uci"
        if (line != "uciok") return;
        owed_uciok_ = false;
        restored_ = session_.restore_lines();
        for (const std::string& restore : restored_) platform_child_write(job_, restore + "\n");
        platform_child_write(job_, "isready\n");
        phase_ = Phase::Restoring;
        return;
      case Phase::Restoring:
        if (line == "readyok") become_live();
        return;  // the answers to the replayed commands were given before
    }
  }

  void become_live() {
    phase_ = Phase::Live;
    start_failures_ = 0;
    for (; owed_readyok_ > 0; --owed_readyok_) tell_gui("readyok");
    const int64_t now = platform_tick_ms();
    // The GUI may have moved on while the job got ready (a new position and
    // its "go" after a best move the old job still wrote): the new job is
    // brought to that state first, or it would search the old position.
    if (const std::vector<std::string> now_restored = session_.restore_lines(); now_restored != restored_)
      for (const std::string& restore : now_restored) platform_child_write(job_, restore + "\n");
    for (const std::string& line : session_.resume_lines(now, settings_.nTimeMarginMs))
      platform_child_write(job_, line + "\n");
    std::deque<std::string> queued;
    queued.swap(queued_);
    for (const std::string& raw : queued) {
      const std::string line = !raw.empty() && raw.back() == '\r' ? raw.substr(0, raw.size() - 1) : raw;
      send_gui_line(raw, line == "uci" ? GuiLine::Uci : line == "isready" ? GuiLine::IsReady : GuiLine::Other);
    }
    const long long took = static_cast<long long>(now - restart_began_ms_);
    log_line("restart %d: the engine is ready again after %lld ms%s", restarts_, took,
             session_.searching() ? ", its search given again" : "");
    tell_gui("info string engine restarted after " + std::to_string(took) + " ms (restart " +
             std::to_string(restarts_) + ")");
  }

  void snapshot_job() {
    for (int64_t pid : platform_descendants(platform_process_id()))
      if (std::find(job_ids_.begin(), job_ids_.end(), pid) == job_ids_.end()) job_ids_.push_back(pid);
    next_snapshot_ms_ = platform_tick_ms() + kSnapshotIntervalMs;
  }

  // True once the launcher has gone on for kLauncherAloneMs with every
  // process it started ended but not all reaped: a launcher that no longer
  // looks after its job. (A launcher that starts its ranks elsewhere, srun,
  // has no such processes here; one that reaps them ends soon after.)
  bool launcher_left_alone(int64_t now) {
    if (job_.nPid <= 0 || job_.bEnded) return false;
    const std::vector<int64_t> started = platform_descendants(job_.nPid);
    const bool unreaped_only =
        !started.empty() && std::none_of(started.begin(), started.end(), platform_process_alive);
    if (!unreaped_only) {
      launcher_alone_since_ms_ = -1;
      return false;
    }
    if (launcher_alone_since_ms_ < 0) launcher_alone_since_ms_ = now;
    return now - launcher_alone_since_ms_ >= kLauncherAloneMs;
  }

  // Ends every process of the job and removes the segments it could not.
  void end_job_processes() {
    snapshot_job();
    platform_child_kill_all(job_);
    SharedMemory_RemoveOfJobs(job_ids_);
    job_ids_.clear();
    launcher_alone_since_ms_ = -1;
    job_output_.clear();  // a line cut off by the end is no line
  }

  void job_ended() {
    const bool was_live = phase_ == Phase::Live;
    // The launcher ends a moment after its output: its status tells what happened.
    for (const int64_t deadline = platform_tick_ms() + kStatusWaitMs;
         !platform_child_ended(job_) && platform_tick_ms() < deadline;)
      platform_sleep_ms(5);
    const int status = job_.bEnded ? job_.nExitStatus : -1;
    end_job_processes();
    if (!job_started_) ++start_failures_;
    // What the dead job owed the GUI, the new one's handshake answers.
    if (sent_uci_ > 0) owed_uciok_ = true;
    owed_readyok_ += sent_isready_;
    sent_uci_ = sent_isready_ = 0;
    if (was_live) {
      restart_began_ms_ = platform_tick_ms();
      log_line("the engine job ended without \"quit\" (exit status %d); starting it again", status);
      tell_gui("info string engine job ended without quit (exit status " + std::to_string(status) +
               "); restarting it");
    } else {
      log_line("the restarted engine job ended before it was ready (exit status %d)", status);
    }
    start_again();
  }

  void start_again() {
    for (;;) {
      const int64_t now = platform_tick_ms();
      while (!restart_times_.empty() && now - restart_times_.front() >= kRestartWindowMs) restart_times_.pop_front();
      if (static_cast<int>(restart_times_.size()) >= settings_.nMaxRestartsPerMinute) {
        give_up();
        return;
      }
      restart_times_.push_back(now);
      ++restarts_;
      if (!on_fallback_ && !settings_.fallback.empty() &&
          start_failures_ >= settings_.nStartFailuresBeforeFallback) {
        on_fallback_ = true;
        log_line("%s failed to start %d times in a row; falling back to %s", joined(settings_.command).c_str(),
                 start_failures_, joined(settings_.fallback).c_str());
        tell_gui("info string engine falls back to " + joined(settings_.fallback));
      }
      std::string error;
      if (platform_child_start(job_, on_fallback_ ? settings_.fallback : settings_.command, &error)) break;
      log_line("could not start %s", error.c_str());
      ++start_failures_;
    }
    job_started_ = false;
    phase_ = Phase::Handshake;
    ready_deadline_ms_ = platform_tick_ms() + settings_.nStartTimeoutMs;
    next_snapshot_ms_ = 0;
    platform_child_write(job_, "uci\n");
  }

  void give_up() {
    log_line("error: the engine job ended %d times within a minute; giving up", settings_.nMaxRestartsPerMinute);
    tell_gui("info string engine job keeps ending; the supervisor gives up");
    end_job_processes();
    exit_code_ = 1;
  }

  // "quit" (or the end of the GUI's input) for a live job, then the end of
  // every process it left.
  void finish(bool send_quit, int exit_code) {
    if (phase_ == Phase::Live && !job_.bEnded) {
      if (send_quit) platform_child_write(job_, "quit\n");
      let_job_end();
    }
    end_job_processes();
    exit_code_ = exit_code;
  }

  // Closes the job's input and lets it end by itself for a while, passing on
  // what it still writes.
  void let_job_end() {
    platform_child_close_input(job_);
    for (const int64_t deadline = platform_tick_ms() + kQuitWaitMs; platform_tick_ms() < deadline;) {
      platform_wait_readable({job_.nOutputFd}, kPollMs);
      const ReadAvailable result = platform_read_available(job_.nOutputFd, job_output_);
      for (const std::string& line : take_lines(job_output_))
        if (!gui_closed_output_) tell_gui(line);
      if (result == ReadAvailable::End && platform_child_ended(job_)) return;
      if (platform_child_ended(job_)) return;
    }
    log_line("the engine job did not end within %lld ms of quit; killing it", static_cast<long long>(kQuitWaitMs));
  }

  const SupervisorSettings& settings_;
  SessionState session_;
  ChildProcess job_;
  Phase phase_ = Phase::Live;
  std::string gui_input_;
  std::string job_output_;
  std::deque<std::string> queued_;  // GUI lines that wait for the restarted job
  std::vector<std::string> restored_;  // the restore lines sent to the restarted job
  bool gui_closed_ = false;
  bool gui_closed_output_ = false;
  bool job_started_ = false;  // the job has written a line
  int sent_uci_ = 0;          // "uci" and "isready" the job has not answered yet
  int sent_isready_ = 0;
  bool owed_uciok_ = false;
  int owed_readyok_ = 0;
  std::vector<int64_t> job_ids_;
  int64_t next_snapshot_ms_ = 0;
  int64_t launcher_alone_since_ms_ = -1;
  int64_t ready_deadline_ms_ = 0;
  int64_t restart_began_ms_ = 0;
  std::deque<int64_t> restart_times_;
  int restarts_ = 0;
  int start_failures_ = 0;
  bool on_fallback_ = false;
  int exit_code_ = -1;
};

}  // namespace

int supervisor_run(const SupervisorSettings& settings) { return Supervisor(settings).run(); }
