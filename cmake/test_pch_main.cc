// The target that builds the tests' precompiled header needs a source file of its own; it is
// compiled like a test file and linked into a program that is never run.
int main() { return 0; }
