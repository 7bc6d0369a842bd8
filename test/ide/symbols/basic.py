# --- app/jobs.py
class JobRunner:
    def run_all(self) -> None:
        pass


def run_once() -> None:
    pass
# --- main.py
# symbols: run => run_all, run_once
# symbols: JobRun => JobRunner
