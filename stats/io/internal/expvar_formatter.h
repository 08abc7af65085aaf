// `ExpVarFormatter`: what a registry sweep hands the selected variables to. Each output form of a
// query is a formatter that decides whether and how each variable is written.
#ifndef STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_
#define STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_

class ExportedVariableList;

class ExpVarFormatter {
 public:
  virtual ~ExpVarFormatter() = default;
  // Writes `variable` (which stays valid for the call); false when it was skipped.
  virtual bool Add(ExportedVariableList* variable) = 0;
};

#endif  // STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_
