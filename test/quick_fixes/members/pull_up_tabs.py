#@ action: Pull `m` up to `A`
class A:
	x = 1
class B(A):
	def «m»(self) -> int:
		# a comment
		return (1 +
		        2)
	y = 2
# === after
class A:
	x = 1
	def m(self) -> int:
		# a comment
		return (1 +
		        2)
class B(A):
	y = 2
