#pragma once
// A raised alpha (or lowered beta) of one entry narrows the windows its
// children were called with, up the stack.

// Narrows the windows of the entries from first_index to the top of their
// search frame to what their parents' windows now allow; an entry whose
// window collapses is ended with every entry above it. Slaves below a
// narrowed entry are told.
void Stack_PropagateSearchWindow(int first_index);
