// The targets that build the precompiled headers need a source file of their own; it is compiled
// like the code that reuses the header and linked into a program or library that is never used.
int main() { return 0; }
