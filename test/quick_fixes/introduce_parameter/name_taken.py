#@ action: Introduce parameter `param_1`
class C:
    timeout = 1
    def m(self, timeout: int, param: int) -> int:
        return «self.timeout» + timeout + param
# === after
class C:
    timeout = 1
    def m(self, timeout: int, param: int, param_1) -> int:
        return param_1 + timeout + param
