# A deprecated function is named by its module, its class and its name, as far as the module
# being checked needs them: its own module is left out, and so is any enclosing function. A
# method of a nested class is named by the innermost class alone.
from jobs import Job, retired  # E: `retired` is deprecated
import jobs

retired()  # E: `jobs.retired` is deprecated
jobs.retired()  # E: `jobs.retired` is deprecated
Job().run()  # E: `jobs.Job.run` is deprecated
Job.Step().go()  # E: `jobs.Step.go` is deprecated

# --- jobs.py
from typing_extensions import deprecated


@deprecated("use start")
def retired() -> None: ...


class Job:
    @deprecated("use start")
    def run(self) -> None: ...

    class Step:
        @deprecated("use start")
        def go(self) -> None: ...

    def again(self) -> None:
        self.run()  # E: `Job.run` is deprecated


def outer() -> None:
    @deprecated("inner")
    def inner() -> None: ...

    inner()  # E: `inner` is deprecated


retired()  # E: `retired` is deprecated
