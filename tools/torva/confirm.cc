/*
 * Keeps one process-wide policy and applies it to each question: a fixed policy answers at once,
 * while kAsk prompts on standard error and reads one line from standard input.
 */
#include "tools/torva/confirm.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/torva/host_os.h"

namespace torva::tool {
namespace {

std::atomic<ConfirmPolicy> the_policy{ConfirmPolicy::kAsk};

}  // namespace

void SetConfirmPolicy(ConfirmPolicy policy) { the_policy.store(policy); }

bool AnswerConfirmation(const char* question, const char* caption) {
  switch (the_policy.load()) {
    case ConfirmPolicy::kYes:
      return true;
    case ConfirmPolicy::kNo:
      return false;
    case ConfirmPolicy::kAsk:
      break;
  }
  if (!StandardInputIsTerminal()) return false;
  std::cerr << GbkToUtf8(caption != nullptr ? caption : "") << "\n"
            << GbkToUtf8(question != nullptr ? question : "") << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  // Only the first character counts: "yes" and "Y" confirm, an empty line or " y" declines.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace torva::tool
