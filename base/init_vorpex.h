// Process start-up state as other layers see it.
#ifndef BASE_INIT_VORPEX_H_
#define BASE_INIT_VORPEX_H_

// The early-call check: the file layer calls it with "File" from every file object's construction
// and with "Path: " and the path from every path-to-driver lookup, so that work done before
// start-up has finished can be reported. This library has no process initialiser yet, so there is
// no start-up to finish and nothing is reported.
void CheckInitVorpexIsDone(const char* caller);

#endif  // BASE_INIT_VORPEX_H_
