// The keys of the tools' questions: the dialogs that ask before something is done or lost (a
// delete, text that is not saved, a file that is there already). Every question takes them
// alike: Return or Space presses the button the keys highlighted (the arrows move the
// highlight; ImGui's keyboard navigation presses it, see FeedReturnAsActivate); with no
// highlight shown (the question came up after a click, or the mouse was used since), Return or
// the keypad's Enter takes the question's default button; Escape takes its cancelling one.
// Neither counts in the frame the question comes up: the key that opened it is no answer.
//
// Also the keys of the dialogs' text fields: the field to type in has them when its window or
// dialog comes up (PushFieldTakingKeys).
#pragma once

namespace ui {

struct QuestionKeys {
  bool confirm = false;  // the default button's answer (Return with nothing highlighted)
  bool cancel = false;   // the cancelling button's answer (Escape)
};

// Call inside the question's window (its popup), before its buttons.
QuestionKeys ReadQuestionKeys();

// Return or the keypad's Enter pressed this frame.
bool ReturnPressed();

// Call just before a text field: it has the keys when its window or dialog comes up, its text
// selected so that typing replaces it. Each coming up pushes an ID of its own (`openings` counts
// them), since Dear ImGui would take up the field's last cursor, selection and undo again: PopID
// after the field. True in the frame the window comes up.
bool PushFieldTakingKeys(int* openings);

}  // namespace ui
