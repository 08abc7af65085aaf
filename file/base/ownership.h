// `Ownership`: whether a wrapper takes over the object it is given (a buffer, a block, a string
// or an inner file) and releases it with itself.
#ifndef FILE_BASE_OWNERSHIP_H_
#define FILE_BASE_OWNERSHIP_H_

enum Ownership { NOT_OWNED = 0, OWNED = 1 };

#endif  // FILE_BASE_OWNERSHIP_H_
