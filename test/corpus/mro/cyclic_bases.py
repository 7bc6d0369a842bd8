# A loop of classes is reported and leaves the classes of the loop without an order.
class A(B):  # E: Class `A` inheriting from `B` creates a cycle
    pass


class B(A):  # E: Class `B` inheriting from `A` creates a cycle
    pass
