// An information sign drawn like the kit's other outline icons. The kit has only a filled one,
// which stands out among the outline entries of the sidebar; its outline "!" in a circle turned
// upside down is an "i" in a circle, in the same stroke.
import { h } from 'vue'
import { Warning } from '@element-plus/icons-vue'

export const InfoOutline = {
  name: 'InfoOutline',
  render: () => h(Warning, { class: 'icon-info-outline', style: { transform: 'rotate(180deg)' } }),
}
