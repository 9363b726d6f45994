// The customers the edit dialog offers. The pickers hold only the first customers of the list, so
// the project's own customer may be missing; it is added, so the picker shows its name rather than
// a bare id.
export function editCustomerOptions(customers, project) {
  const list = Array.isArray(customers) ? customers : []
  const id = project?.customerId
  if (!id || list.some((customer) => customer.id === id)) return list
  return [{ id, name: project.customerName || `#${id}` }, ...list]
}
