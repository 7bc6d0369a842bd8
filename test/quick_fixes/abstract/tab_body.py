#@ action: Implement abstract members
from abc import ABC, abstractmethod
class Base(ABC):
	@abstractmethod
	def a(self) -> int:
		"""Doc."""
class Outer:
	class «Impl»(Base):
		x = 1
# === after
from abc import ABC, abstractmethod
class Base(ABC):
	@abstractmethod
	def a(self) -> int:
		"""Doc."""
class Outer:
	class Impl(Base):
		x = 1

		def a(self) -> int:
			"""Doc."""
			raise NotImplementedError
