/*
 * Runs one updater process from start to end. It first finishes or undoes an interrupted apply,
 * then opens the log, checks the command line and takes a single-updater file lock. With the lock
 * held it runs the wizard, the worker and the loop. After releasing the lock it clears self-update
 * leftovers, calls the Tessel hand-off and starts the after-run program. Each part in `parts` is
 * optional and is skipped when unset. The result is kUpdaterNotStartable, kUpdaterAlreadyRunning
 * or kUpdaterDone.
 */
#include "updater/start.h"

#include <optional>

#include "core/services/update_journal.h"
#include "platform/file_lock.h"
#include "platform/runtime_dir.h"

namespace quillon::updater {

int RunUpdater(const std::vector<std::string>& args, const std::string& updater_dir,
               const std::string& updater_file_name, TUpdaterParts& parts) {
  TUpdatePubVar values = MakeUpdatePubVar(updater_dir, updater_file_name);
  // Before anything else: an apply that died part-way is finished or
  // undone. Its lines are logged once the command line says whether to.
  std::vector<std::string> recovery;
  // Recovery runs before the log exists, and whether the log writes at all is only known after
  // CheckParam sets LogSwitch, so its lines are collected here.
  RecoverInterruptedUpdate(values.UpdaterDir, [&](const std::string& line) { recovery.push_back(line); });
  TUpdateLog log(values.UpdaterDir, parts.Mirror);
  // The update folder is made even when the start is then refused; the bare-start test expects
  // UpdateDir to exist.
  CreateUpdateDir(values);

  log.Write("============================================================", false);
  log.Write("新运行-本地程序", false);
  const bool ok = CheckParam(
      args, values,
      [&](const std::string& line) {
        // Once the values say logging is on, each parameter line turns the log on before it is
        // written.
        if (values.LogSwitch) log.TurnOn();
        log.Write(line);
      },
      [&](const std::string& mark) { log.Debug(mark); });
  // Recovery lines go to the log after the parameter lines, so they follow the opening lines and
  // the parameters.
  for (const std::string& line : recovery) log.Write(line);
  if (!ok) {
    if (parts.ShowError) parts.ShowError("错误", "本程序不能直接运行");
    return kUpdaterNotStartable;
  }
  if (parts.SetTitle) parts.SetTitle(kUpdaterTitle);

  // The lock is taken only after the command line passed, so a refused start never creates it.
  std::optional<platform::FileLock> lock;
  try {
    const std::filesystem::path dir = parts.LockDir.empty() ? platform::RuntimeDir() : parts.LockDir;
    // A lock directory given in parts replaces the runtime directory; the tests use this to keep
    // each run's lock apart.
    lock = platform::FileLock::TryAcquire(dir / kUpdaterLockName);
  } catch (const std::exception& e) {
    log.Write(std::string("!!!错误 无法建立升级程序锁: ") + e.what());
    return kUpdaterNotStartable;
  }
  // An empty optional means another process holds the lock; this run logs the second-updater text
  // and ends without touching the wizard or worker.
  if (!lock) {
    log.Debug(kSecondUpdaterText);
    log.Write(kSecondUpdaterText);
    log.Write("ReleaseMutex");
    return kUpdaterAlreadyRunning;
  }

  {
    // This block ends the worker and then the wizard before the lock is released. The inline
    // dispatcher is declared first, so it is destroyed after the worker that may still refer to
    // it.
    InlineDispatcher inline_window;  // outlives the worker
    std::unique_ptr<IUpdateWizard> wizard;
    std::unique_ptr<IUpdateWorker> worker;
    if (parts.Wizards) wizard = parts.Wizards->Create(values, log);
    if (wizard && parts.Workers) {
      // With no window in parts, the worker posts to the inline dispatcher.
      Dispatcher& window = parts.Window ? *parts.Window : inline_window;
      worker = parts.Workers->Create(values, log, *wizard, window);
    }
    // Without both a wizard and a worker nothing runs, and the run still goes on to the
    // finalisation below.
    if (wizard && worker) {
      worker->Start();
      if (parts.RunLoop) parts.RunLoop();
    } else {
      log.Write("升级向导与升级线程尚未接入,程序结束.");
    }
  }

  log.Write("ReleaseMutex");
  // The lock is released before Tessel is called, so the updater that Tessel restarts can take it;
  // a test checks that the lock is free by the time Tessel is called.
  lock.reset();

  // The run Tessel started again: Tessel has done its part and ended, and
  // a self-update run never hands over again.
  if (values.SelfUpdateRun) RemoveSelfUpdateLeftovers(values.UpdaterDir);
  if (parts.CallTessel) parts.CallTessel(values, log);
  // The after-run program starts only in automatic mode, after the hand-off, which may already
  // have marked it done.
  if (!values.ManualMode && parts.StartAfterRun) parts.StartAfterRun(values, log);
  log.Write("finally CallLoader");
  return kUpdaterDone;
}

}  // namespace quillon::updater
