# A stub file does not care whether the modules it names are installed.
import stubonly  # !E: stubonly

# A module missing altogether is still reported.
import nowhere_from_a_stub_xyz  # E: Cannot find module `nowhere_from_a_stub_xyz`
