// The process's operating-system resource limits as exported variables. They are computed by an
// exporter each time a query runs it, so they always show the limits in force:
// "rlimit-open-files-current" (the soft limit), "rlimit-open-files-maximum" (the hard limit) and
// so on for ten limits, then "rlimit-infinity", the value that stands for no limit.
#ifndef STATS_IO_INTERNAL_RESOURCE_H_
#define STATS_IO_INTERNAL_RESOURCE_H_

// Registers the resource-limit exporter for the life of the process. Call it once.
void ResourceLimitExportVariables();

// Further process-wide variables of the platform; there are none here.
void SetupOtherGlobalExportedVariables();

#endif  // STATS_IO_INTERNAL_RESOURCE_H_
