// What is sent is what was checked: the one hold every send page takes.
//
// A send holds its page from its first check. From then on the view takes
// no edits and the main window's navigation is off, so that module
// switches and hand-offs wait; every check reads the held form, and the
// submission is built from exactly that form. A refusal or a cancelled
// question gives both back at once. The submission gives the form back
// (the job carries its own copy of what was checked) and keeps the
// navigation off until the send has ended, whether it succeeded or failed.
//
// Hand-offs into a page also wait while the page's own work that reads its
// list or form and writes it back runs (a group's numbers being added, a
// preview being checked): landing in between, a hand-off would be
// overwritten, or replaced without a word. Such work holds a token of the
// main window's for as long as it runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillon {

// What the hold does to the window around the page.
struct TSendHoldHooks {
  // The view's controls that change what a send reads: off while held.
  std::function<void(bool locked)> LockView;
  // The main window's navigation; empty for a window outside the main
  // window's pages.
  std::function<void(bool enabled)> SetNavigationEnabled;
};

// The stages of a page's send, without the form (TSendHold adds it).
class TSendHoldStages {
 public:
  enum class TStage {
    kFree,      // no send: the page takes edits
    kChecking,  // from the first check to the submission: the form is held
    kSending,   // submitted: the navigation stays off until the send ends
  };

  explicit TSendHoldStages(TSendHoldHooks hooks) : hooks_(std::move(hooks)) {}
  TSendHoldStages(const TSendHoldStages&) = delete;
  TSendHoldStages& operator=(const TSendHoldStages&) = delete;

  TStage Stage() const { return stage_; }
  // The form is held: what the user changes now would not be what is sent.
  bool Held() const { return stage_ == TStage::kChecking; }
  bool Sending() const { return stage_ == TStage::kSending; }
  bool Busy() const { return stage_ != TStage::kFree; }

 protected:
  void Lock();
  // The checks ended without a submission: the view and the navigation back.
  void Unlock();
  // The job has its copy: the view back, the navigation kept.
  void Submitted();
  // The send ended: the navigation back (last, so that a hand-off that
  // waited lands on the page as the send's end left it).
  void SendEnded();

 private:
  void SetNavigation(bool enabled);

  TSendHoldHooks hooks_;
  TStage stage_ = TStage::kFree;
  bool navigation_off_ = false;
};

// A page's hold over its form type: what its checks read and its job is
// built from (numbers, texts, the rows of a preview, a schedule).
template <typename Form>
class TSendHold : public TSendHoldStages {
 public:
  using TSendHoldStages::TSendHoldStages;

  // The first check: `form` is what every check reads from now on. False,
  // and nothing changes, while the page's previous send is held or runs.
  bool Begin(Form form) {
    if (Busy()) return false;
    form_.emplace(std::move(form));
    Lock();
    return true;
  }
  // The held form; a check may narrow it (the list without its repeats)
  // for the checks after it and the job.
  Form& Checked() { return *form_; }
  const Form& Checked() const { return *form_; }

  // A check refused the send, or the user cancelled: nothing is sent.
  // Nothing happens when nothing is held.
  void Refuse() {
    if (!Held()) return;
    form_.reset();
    Unlock();
  }
  // The submission: exactly what the checks read, for the job. The page
  // calls Ended() from the send's end (its success, its failure, or the
  // engine refusing to start it).
  Form Submit() {
    Form form = std::move(*form_);
    form_.reset();
    Submitted();
    return form;
  }
  void Ended() {
    form_.reset();
    SendEnded();
  }

 private:
  std::optional<Form> form_;
};

// Hand-offs wait while a token lives; an empty token holds nothing.
using THandOffHold = std::shared_ptr<void>;
using THoldHandOffs = std::function<THandOffHold()>;

// Keeps one token while the page's own work on its list or form runs.
class THandOffGuard {
 public:
  explicit THandOffGuard(THoldHandOffs hold = {}) : hold_(std::move(hold)) {}
  void SetSource(THoldHandOffs hold) { hold_ = std::move(hold); }
  // Takes the token when `busy` and none is held; drops it when not.
  void Update(bool busy) {
    if (!busy) {
      token_.reset();
    } else if (!token_ && hold_) {
      token_ = hold_();
    }
  }
  bool Holding() const { return static_cast<bool>(token_); }

 private:
  THoldHandOffs hold_;
  THandOffHold token_;
};

}  // namespace quillon
