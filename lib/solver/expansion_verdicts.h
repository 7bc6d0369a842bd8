// What a thread keeps of its expansions between them.

#pragma once

namespace torvane {

// Drops the verdicts this thread keeps on which types expansion leaves unchanged: the types
// they hold would otherwise outlive the solve that expanded them (a language server's
// long-lived workers, after edits). Safe at any time; the next expansions walk again.
void release_expansion_verdicts_of_this_thread();

} // namespace torvane
