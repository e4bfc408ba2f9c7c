// How the tool answers the library's yes/no questions (the bar export of GetTDXKlines
// asks before it writes). The executable exports TorvaConfirm, which lands here.
//
// Threads: the policy is an atomic value; AnswerConfirmation runs on the thread that
// called the library operation.
#ifndef TORVA_TOOLS_TORVA_CONFIRM_H_
#define TORVA_TOOLS_TORVA_CONFIRM_H_

namespace torva::tool {

enum class ConfirmPolicy {
  kAsk,     // ask on the terminal; No when standard input is not a terminal
  kYes,     // answer Yes without asking (--yes)
  kNo,      // answer No without asking
};

void SetConfirmPolicy(ConfirmPolicy policy);
// The answer to a GBK question and caption from the library; true means Yes.
bool AnswerConfirmation(const char* question, const char* caption);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CONFIRM_H_
