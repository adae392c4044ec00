/*
 * Logs the question, runs whileOpen, then takes the front of `answers`, or defaultAnswer once that
 * queue is empty.
 */
#include "fakes/fake_messages.h"

namespace fakes {

dbtools::Answer FakeMessages::AskYesNo(const std::string& text) {
  questions.push_back(text);
  if (whileOpen) whileOpen();
  if (answers.empty()) return defaultAnswer;
  const dbtools::Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace fakes
