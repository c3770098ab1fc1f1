#pragma once

namespace kadrix {

class Shell;
class VerificationHistoryWindow;
class VerifyWindow;
class VolumesWindow;

// "verify" and "history" on the volume selected in the main window: the
// verification of its medium (found when it is connected, else asked for)
// and the window of its history. The volume list's tool tips and a status
// panel say when each volume was last verified; at start, when the options
// ask for it, the volumes due for a verification are listed.
void installVerifyCommands(Shell& shell, VolumesWindow& main);

// The windows of this main window; null while they do not exist (the
// verify window is the last one opened).
[[nodiscard]] VerifyWindow* verifyWindow(const VolumesWindow& main);
[[nodiscard]] VerificationHistoryWindow* verificationHistoryWindow(const VolumesWindow& main);

}  // namespace kadrix
